// The delta archive of a numbered patch (core/delta/DeltaArchive.h), "patch_N.delta"
// beside "patch_N.zip": every file the patch carries, as a delta from its version at
// the level before when that version is known and the delta comes to less than half of
// the file's deflated form, whole otherwise. The old versions come from the content
// store (store/StoreObjects.h), inflated to a scratch file beside the archive, so the
// operator keeps no old client folder; the whole files are the store's objects as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/release/LevelManifest.h"

namespace cvl {

class TStagedFile;

// A file of the patch as the release knows it.
struct TPatchFile {
  std::string Name;      // in the archive: UTF-8, "/" between folders
  std::string Path;      // its new version on disk
  std::uint64_t Size = 0;
  TSha256Digest Sha256{};
  // Its version at the level before, from the last release's manifest (its object
  // looked for in the store); nullopt for a file the patch adds.
  std::optional<TManifestFile> Before;
  // Or that version's file itself (a release --from an old client folder).
  std::optional<std::string> BeforePath;
};

struct TPatchDeltaReport {
  std::size_t Deltas = 0;
  std::size_t Whole = 0;
  // Changed files that go whole because their old version was not in the store (or not
  // whole there), and those whose delta would not have been under half of the file.
  std::vector<std::string> NoBase;
  std::size_t NotSmaller = 0;
  // Deltas that did not rebuild their file when checked, sent whole instead.
  std::vector<std::string> Refused;
  std::uint64_t Size = 0;
};

// Writes the delta archive of `files` into `archive` (finished, not yet in place). The
// objects of every file are in the store under `root` already. EBadInput when a file
// cannot be read or written.
TPatchDeltaReport WritePatchDeltas(const std::string& root, const std::vector<TPatchFile>& files, TStagedFile& archive);

}  // namespace cvl
