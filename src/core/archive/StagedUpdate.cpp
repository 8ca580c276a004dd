#include "core/archive/StagedUpdate.h"

#include <random>

#include "core/archive/ZipReader.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

[[noreturn]] void Fail(std::u16string_view reason) { throw EZipError(std::u16string(reason)); }

// The folder holding `path`; empty when it has none.
std::u16string ParentOf(const std::u16string& path) {
  std::size_t end = path.size();
  while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
  if (end == 0) return {};
  std::size_t parent = end - 1;
  while (parent > 0 && IsPathSeparator(path[parent - 1])) --parent;
  return parent == 0 ? path.substr(0, 1) : path.substr(0, parent);
}

TStaging MakeStagingFolder(IZipFiles& files, const std::u16string& target) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::u16string folder = JoinPath(target, std::u16string(kStagingPrefix) + IntToText(random() & 0x7FFFFFFF));
    if (files.CreateFolder(folder)) return TStaging(folder);
  }
  Fail(u"no staging folder can be made");
}

// What the move will do, relative to the target: the folders it makes, parents first,
// and every staged file's place. The plan's paths move into it.
TUnpackJournal PlanMove(IZipFiles& files, std::vector<TPlannedEntry>& plan, const std::u16string& target) {
  TUnpackJournal journal;
  journal.Phase = TUnpackPhase::Moving;
  const std::size_t prefix = JoinPath(target, u"").size();
  std::set<std::u16string> known;
  auto needFolder = [&](const std::u16string& folder) {
    std::vector<std::u16string> missing;
    for (std::u16string at = folder; at.size() > prefix && known.insert(at).second; at = ParentOf(at)) {
      if (files.PathKind(at) != TPathKind::None) break;
      missing.push_back(at.substr(prefix));
    }
    journal.Folders.insert(journal.Folders.end(), missing.rbegin(), missing.rend());
  };
  for (TPlannedEntry& item : plan) {
    needFolder(item.IsDirectory ? item.Target : ParentOf(item.Target));
    if (!item.IsDirectory) journal.Files.push_back({item.File, item.Target.substr(prefix)});
    std::u16string().swap(item.Target);
  }
  return journal;
}

}  // namespace

std::u16string TPlacePlanner::Check(std::u16string_view name, const std::vector<std::u16string>& parts,
                                    bool isDirectory) {
  std::u16string path = FTarget;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    path = JoinPath(std::move(path), parts[i]);
    const bool folder = i + 1 < parts.size();
    if (folder && FCheckedFolders.count(path) != 0) continue;
    const TPathKind kind = FFiles.PathKind(path);
    std::u16string quoted(1, u'"');
    quoted.append(name).push_back(u'"');
    if (kind == TPathKind::Link) Fail(quoted + u" would be written through a link");
    if (kind == TPathKind::File && (folder || isDirectory)) Fail(quoted + u" needs a folder where a file is");
    if (kind == TPathKind::Folder && !folder && !isDirectory) Fail(quoted + u" would replace a folder");
    if (folder) FCheckedFolders.insert(path);
  }
  return path;
}

void StopIfCancelled(const std::atomic<bool>* cancel, std::u16string_view reason) {
  if (cancel != nullptr && cancel->load()) Fail(reason);
}

void StageAndPlace(IZipFiles& files, const std::u16string& target, std::vector<TPlannedEntry>& plan,
                   std::uint64_t bytes,
                   const std::function<void(const TStaging&, const std::vector<const TPlannedEntry*>&)>& stage,
                   const std::atomic<bool>* cancel, std::u16string_view cancelReason) {
  if (bytes > files.FreeSpace(target)) Fail(u"not enough free disk space");
  const TStaging staging = MakeStagingFolder(files, target);
  // Held for as long as this update runs, let go before its folder is removed.
  std::unique_ptr<TOwnerMark> owner;
  TUnpackJournal journal;
  try {
    owner = files.HoldOwnerMark(staging.OwnerMark());
    WriteJournal(files, staging, journal);
    std::vector<const TPlannedEntry*> staged;
    for (TPlannedEntry& item : plan) {
      if (item.IsDirectory) continue;
      item.File = staged.size();
      if (item.File % TStaging::kFilesPerFolder == 0) files.CreateFolder(staging.Subfolder(item.File));
      staged.push_back(&item);
    }
    stage(staging, staged);
    journal = PlanMove(files, plan, target);
    plan = {};
    // The last moment a cancel is taken: once the move begins it is finished, quickly.
    StopIfCancelled(cancel, cancelReason);
    WriteJournal(files, staging, journal);
  } catch (...) {
    // Nothing in the target was touched yet.
    owner.reset();
    files.RemoveTree(staging.Folder());
    throw;
  }
  try {
    MoveIntoPlace(files, target, staging, journal);
  } catch (...) {
    // A file held open, a full disk: the older copies go back, as the next start would
    // put them back should this process die while doing it.
    journal.Phase = TUnpackPhase::Undoing;
    try {
      WriteJournal(files, staging, journal);
    } catch (...) {
      // Undone all the same; should that stop half-way, the next start finishes the move.
    }
    if (PutOlderCopiesBack(files, target, staging, journal)) {
      owner.reset();
      RemoveStaging(files, staging);
    }
    throw;
  }
  owner.reset();
  RemoveStaging(files, staging);
}

}  // namespace cvl
