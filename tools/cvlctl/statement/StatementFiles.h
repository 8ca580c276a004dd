// The signed statement of the release as it lies under SERVER_ROOT, and the archives it
// lists: every one a launcher may fetch after the info query, by file name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/release/ReleaseStatement.h"

namespace cvl {

// A file as the statement lists it (Name) and where its bytes lie now (Path: in place,
// or still beside its name while a release writes it).
struct TListedPath {
  std::string Name;
  std::string Path;
};

// An archive, and for a numbered patch its delta archive when there is one.
struct TListedArchive {
  std::string Name;
  std::string Path;
  std::optional<TListedPath> Delta{};
};

// The archives of the release at `level` that are there: patch_1.zip to
// patch_<level>.zip, each with its delta archive patch_<n>.delta when one lies beside it
// and reads as one, then the language patches; the paths of those missing; and the
// level's manifest in the content store when it is there and reads as the manifest of
// `level`. A delta archive or manifest that is there but unreadable is left out, with
// the reason in Unlisted.
struct TReleaseArchives {
  std::vector<TListedArchive> Archives;
  std::vector<std::string> MissingPatches;
  std::vector<std::string> MissingLanguagePatches;
  std::optional<TListedPath> Manifest;
  std::vector<std::u16string> Unlisted;
};
TReleaseArchives ArchivesOfRelease(const std::string& root, const std::string& patchFolder, std::int32_t level);

// Why the file at `path` is no delta archive; nullopt when it reads as one.
std::optional<std::u16string> DeltaArchiveProblem(const std::string& path);
// Why the file at `path` is no manifest of `level`; nullopt when it is one.
std::optional<std::u16string> LevelManifestProblem(const std::string& path, std::int32_t level);

// Raises EBadInput when a numbered patch is missing: no statement may leave one out, and
// players below its level need it.
void RequireNumberedPatches(const TReleaseArchives& archives, std::int32_t level);

// Each archive's size and SHA-256 (and its delta archive's), read from its Path (on
// every core) and listed under its Name.
std::vector<TReleaseFile> HashedArchives(const std::vector<TListedArchive>& archives);
// The same for one file.
TListedFile HashedFile(const TListedPath& file);

// The statement published under `root`; nullopt when there is none. Raises EBadInput
// when it cannot be read or is malformed.
std::optional<TReleaseStatement> ReadPublishedStatement(const std::string& root);

}  // namespace cvl
