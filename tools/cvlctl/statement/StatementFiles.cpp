#include "statement/StatementFiles.h"

#include "files/ReleaseFiles.h"
#include "files/ServerFolders.h"
#include "release/ReleaseArchive.h"
#include "ToolSupport.h"
#include "core/text/Text.h"

namespace cvl {

TReleaseArchives ArchivesOfRelease(const std::string& root, const std::string& patchFolder, std::int32_t level) {
  TReleaseArchives found;
  const auto add = [&](const std::string& name, const std::string& path, std::vector<std::string>& missing) {
    if (KindOfTarget(path) == TFileKind::File) {
      found.Archives.push_back({name, path});
    } else {
      missing.push_back(path);
    }
  };
  for (std::int32_t n = 1; n <= level; ++n) {
    add(PatchArchiveName(n), JoinPath(patchFolder, PatchArchiveName(n)), found.MissingPatches);
  }
  for (const bool english : {true, false}) {
    add(LanguagePatchName(english), JoinPath(LanguagePatchFolder(root), LanguagePatchName(english)),
        found.MissingLanguagePatches);
  }
  return found;
}

void RequireNumberedPatches(const TReleaseArchives& archives, std::int32_t level) {
  if (archives.MissingPatches.empty()) return;
  throw EBadInput(ShownPath(archives.MissingPatches.front()) + u" is missing: the release statement lists every "
                  u"patch up to level " + IntToText(level) + u", and players below that one need it");
}

std::vector<TReleaseFile> HashedArchives(const std::vector<TListedArchive>& archives) {
  std::vector<TArchiveSource> sources;
  for (const TListedArchive& archive : archives) {
    sources.push_back({archive.Name, archive.Path, TOsFile::OpenForReading(archive.Path).Size()});
  }
  const std::vector<TSha256Digest> digests = HashFiles(sources);
  std::vector<TReleaseFile> files;
  for (std::size_t i = 0; i < sources.size(); ++i) files.push_back({sources[i].Name, sources[i].Size, digests[i]});
  return files;
}

std::optional<TReleaseStatement> ReadPublishedStatement(const std::string& root) {
  const std::string path = ReleaseStatementPath(root);
  if (KindOfTarget(path) == TFileKind::Missing) return std::nullopt;
  if (KindOfTarget(path) != TFileKind::File) throw EBadInput(ShownPath(path) + u" is no file");
  if (TOsFile::OpenForReading(path).Size() > kMaxReleaseStatementSize) {
    throw EBadInput(ShownPath(path) + u" is no release statement: it is larger than 1 MiB");
  }
  try {
    return ParseReleaseStatement(*ReadSmallFile(path));
  } catch (const EReleaseStatement& error) {
    throw EBadInput(ShownPath(path) + u" is no release statement the kit can continue: " + error.Message() +
                    u". Put the last good one back (its serial must keep growing)");
  }
}

}  // namespace cvl
