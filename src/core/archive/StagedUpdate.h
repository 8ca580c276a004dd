// Putting a set of files into a folder whole or not at all: what an unpack and the other
// updates of the client folder share. Every file is checked for its place first, then
// written into a staging folder inside the target, and only when all are there are they
// moved into place, with the journal that lets the next start finish or undo a move that
// a killed process left half-done (UnpackStaging.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/UnpackStaging.h"
#include "core/archive/ZipFiles.h"

namespace cvl {

inline constexpr std::size_t kNoStagedFile = ~std::size_t{0};

// A file or folder the update places. Only the target path is kept: staged paths follow
// from the file's number (with tens of thousands of files every further path would cost
// megabytes).
struct TPlannedEntry {
  std::size_t Source = 0;       // the caller's number for it (an archive's entry, a record)
  bool IsDirectory = false;
  std::u16string Target;        // its place; emptied once the move is planned
  std::size_t File = kNoStagedFile;  // the staged file's number; kNoStagedFile for a folder
};

// Checks places in the target before anything is written: no link on the way, no file
// where a folder must be, no folder replaced by a file.
class TPlacePlanner {
 public:
  TPlacePlanner(IZipFiles& files, std::u16string target) : FFiles(files), FTarget(std::move(target)) {}
  // The full path of `parts` below the target; EZipError naming `name` when it may not
  // be written there.
  std::u16string Check(std::u16string_view name, const std::vector<std::u16string>& parts, bool isDirectory);

 private:
  IZipFiles& FFiles;
  std::u16string FTarget;
  // Folders already found to be real folders (or absent): many files share them, and
  // asking the disk again for each would cost more than writing a small file.
  std::set<std::u16string> FCheckedFolders;
};

// Raises EZipError with `reason` when `cancel` is set.
void StopIfCancelled(const std::atomic<bool>* cancel, std::u16string_view reason);

// Stages every file of `plan` with `stage` (called once, with the staging folder and the
// plan's files numbered in order), then moves them into place. EZipError from staging
// or moving leaves the target as it was (a failed move is undone); `cancel` is taken
// until the move begins, `cancelReason` then raised. `bytes` is what staging needs on
// the disk.
void StageAndPlace(IZipFiles& files, const std::u16string& target, std::vector<TPlannedEntry>& plan,
                   std::uint64_t bytes,
                   const std::function<void(const TStaging&, const std::vector<const TPlannedEntry*>&)>& stage,
                   const std::atomic<bool>* cancel, std::u16string_view cancelReason);

}  // namespace cvl
