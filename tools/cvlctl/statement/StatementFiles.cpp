/*
 * Finds the archives a release statement may list under the server root and hashes them. Delta
 * archives and the level manifest are listed only when they read correctly; otherwise they are
 * explained in Unlisted. Missing numbered patches are collected and then raised by
 * RequireNumberedPatches. HashedArchives and HashedFile produce the sizes and SHA-256 digests the
 * statement records. ReadPublishedStatement yields the statement currently served, or nullopt when
 * there is none.
 */
#include "statement/StatementFiles.h"

#include "core/archive/ZipReader.h"
#include "core/delta/ContentStore.h"
#include "core/delta/DeltaArchive.h"
#include "core/release/LevelManifest.h"
#include "files/CoreFiles.h"
#include "files/ReleaseFiles.h"
#include "files/ServerFolders.h"
#include "release/ReleaseArchive.h"
#include "store/StoreObjects.h"
#include "ToolSupport.h"
#include "core/text/Text.h"

namespace cvl {

TReleaseArchives ArchivesOfRelease(const std::string& root, const std::string& patchFolder, std::int32_t level) {
  TReleaseArchives found;
  // Only a regular file is listed; anything else at the path, a folder included, is recorded as
  // missing under its path.
  const auto add = [&](const std::string& name, const std::string& path, std::vector<std::string>& missing) {
    if (KindOfTarget(path) == TFileKind::File) {
      found.Archives.push_back({name, path});
    } else {
      missing.push_back(path);
    }
  };
  for (std::int32_t n = 1; n <= level; ++n) {
    add(PatchArchiveName(n), JoinPath(patchFolder, PatchArchiveName(n)), found.MissingPatches);
    const std::string delta = JoinPath(patchFolder, PatchDeltaName(n));
    // A delta is considered only when this level's patch itself was just listed, so a missing
    // patch_<n>.zip drops its delta without a warning. A delta path that exists but is not a
    // regular file goes on to DeltaArchiveProblem and is reported as "no file".
    if (found.Archives.empty() || found.Archives.back().Name != PatchArchiveName(n) ||
        KindOfTarget(delta) == TFileKind::Missing) {
      continue;
    }
    if (const auto problem = DeltaArchiveProblem(delta)) {
      found.Unlisted.push_back(ShownPath(delta) + u" is left out of the release statement: " + *problem +
                               u" (launchers fetch " + Utf8ToUtf16(PatchArchiveName(n)) + u" instead)");
    } else {
      found.Archives.back().Delta = TListedPath{PatchDeltaName(n), delta};
    }
  }
  // English first, then the other, so the language patches follow the numbered ones in Archives.
  for (const bool english : {true, false}) {
    add(LanguagePatchName(english), JoinPath(LanguagePatchFolder(root), LanguagePatchName(english)),
        found.MissingLanguagePatches);
  }
  const std::string manifest = LevelManifestPathIn(root, level);
  // Level 0 gets no manifest. An absent manifest gives no warning; only one that is there but does
  // not read, or belongs to another level, is reported.
  if (level > 0 && KindOfTarget(manifest) != TFileKind::Missing) {
    if (const auto problem = LevelManifestProblem(manifest, level)) {
      found.Unlisted.push_back(ShownPath(manifest) + u" is left out of the release statement: " + *problem +
                               u" (launchers cannot repair a client folder without it)");
    } else {
      found.Manifest = TListedPath{LevelManifestPath(level), manifest};
    }
  }
  return found;
}

std::optional<std::u16string> DeltaArchiveProblem(const std::string& path) {
  if (KindOfTarget(path) != TFileKind::File) return u"no file";
  try {
    TFileSource source(path);
    ReadDeltaArchive(source);
  } catch (const EDeltaError& error) {
    return u"no delta archive: " + error.Message();
  } catch (const EZipError& error) {
    // Zip errors are passed on in their own words; other exceptions are not caught here and
    // propagate.
    return error.Message();
  }
  return std::nullopt;
}

std::optional<std::u16string> LevelManifestProblem(const std::string& path, std::int32_t level) {
  if (KindOfTarget(path) != TFileKind::File) return u"no file";
  try {
    // A file whose read yields nothing is parsed as empty text.
    const TReleaseManifest manifest = ParseLevelManifest(ReadSmallFile(path).value_or(""));
    // Example: a file naming level 4 where level 5 is expected gives "it is the manifest of level
    // 4".
    if (manifest.Level != level) return u"it is the manifest of level " + IntToText(manifest.Level);
  } catch (const EManifestError& error) {
    return u"no level manifest: " + error.Message();
  }
  return std::nullopt;
}

void RequireNumberedPatches(const TReleaseArchives& archives, std::int32_t level) {
  // Only the first missing patch is named; MissingPatches is filled in level order, so with
  // patch_3.zip and patch_4.zip both absent the message names patch_3.zip.
  if (archives.MissingPatches.empty()) return;
  throw EBadInput(ShownPath(archives.MissingPatches.front()) + u" is missing: the release statement lists every "
                  u"patch up to level " + IntToText(level) + u", and players below that one need it");
}

std::vector<TReleaseFile> HashedArchives(const std::vector<TListedArchive>& archives) {
  // The archives first, then the delta archives, hashed together.
  std::vector<TArchiveSource> sources;
  for (const TListedArchive& archive : archives) {
    // Each size is taken from the file when it is opened here, before hashing, and is stored
    // beside the digest.
    sources.push_back({archive.Name, archive.Path, TOsFile::OpenForReading(archive.Path).Size()});
  }
  for (const TListedArchive& archive : archives) {
    if (archive.Delta) {
      sources.push_back({archive.Delta->Name, archive.Delta->Path, TOsFile::OpenForReading(archive.Delta->Path).Size()});
    }
  }
  const std::vector<TSha256Digest> digests = HashFiles(sources);
  std::vector<TReleaseFile> files;
  // The index of the next delta in sources. Deltas come after all the archives, in archive order.
  // Example: archives a, b and c, with only b having a delta, give sources [a, b, c, b.delta].
  // b.delta is at index 3 and is attached to b.
  std::size_t delta = archives.size();
  for (std::size_t i = 0; i < archives.size(); ++i) {
    // The first archives.size() sources are the archives themselves, so index i pairs the name,
    // the size and the digest at once.
    files.push_back({sources[i].Name, sources[i].Size, digests[i]});
    if (archives[i].Delta) {
      files.back().Delta = TListedFile{sources[delta].Name, sources[delta].Size, digests[delta]};
      ++delta;
    }
  }
  return files;
}

TListedFile HashedFile(const TListedPath& file) {
  const std::uint64_t size = TOsFile::OpenForReading(file.Path).Size();
  // One source through the same HashFiles call, so a single file is hashed as the archives are.
  return {file.Name, size, HashFiles({{file.Name, file.Path, size}}).front()};
}

std::optional<TReleaseStatement> ReadPublishedStatement(const std::string& root) {
  const std::string path = ReleaseStatementPath(root);
  // No statement yet is not an error; the caller starts from nothing.
  if (KindOfTarget(path) == TFileKind::Missing) return std::nullopt;
  if (KindOfTarget(path) != TFileKind::File) throw EBadInput(ShownPath(path) + u" is no file");
  // The size cap is checked before the file is read into memory.
  if (TOsFile::OpenForReading(path).Size() > kMaxReleaseStatementSize) {
    throw EBadInput(ShownPath(path) + u" is no release statement: it is larger than 1 MiB");
  }
  try {
    return ParseReleaseStatement(*ReadSmallFile(path));
  } catch (const EReleaseStatement& error) {
    // The parser's reason is kept, followed by advice to restore the last good statement.
    throw EBadInput(ShownPath(path) + u" is no release statement the kit can continue: " + error.Message() +
                    u". Put the last good one back (its serial must keep growing)");
  }
}

}  // namespace cvl
