// The signed statement of the release as it lies under SERVER_ROOT, and the archives it
// lists: every one a launcher may fetch after the info query, by file name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/release/ReleaseStatement.h"

namespace cvl {

// An archive as the statement lists it (Name) and where its bytes lie now (Path: in
// place, or still beside its name while a release writes it).
struct TListedArchive {
  std::string Name;
  std::string Path;
};

// The archives of the release at `level` that are there: patch_1.zip to
// patch_<level>.zip, then the language patches; and the paths of those missing.
struct TReleaseArchives {
  std::vector<TListedArchive> Archives;
  std::vector<std::string> MissingPatches;
  std::vector<std::string> MissingLanguagePatches;
};
TReleaseArchives ArchivesOfRelease(const std::string& root, const std::string& patchFolder, std::int32_t level);

// Raises EBadInput when a numbered patch is missing: no statement may leave one out, and
// players below its level need it.
void RequireNumberedPatches(const TReleaseArchives& archives, std::int32_t level);

// Each archive's size and SHA-256, read from its Path (on every core) and listed under
// its Name.
std::vector<TReleaseFile> HashedArchives(const std::vector<TListedArchive>& archives);

// The statement published under `root`; nullopt when there is none. Raises EBadInput
// when it cannot be read or is malformed.
std::optional<TReleaseStatement> ReadPublishedStatement(const std::string& root);

}  // namespace cvl
