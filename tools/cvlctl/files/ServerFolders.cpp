/*
 * Maps the launcher's URL paths onto files below the served root folder. Fixed requests, such as
 * the info query, the release statement and the language patches, and folders named in patch
 * lists, are split on '/' and each name is joined under the root. A folder taken from a list is
 * first checked segment by segment, so that it cannot leave the root or carry URL syntax. Patch
 * file names are built from the launcher's prefix, the level and an extension.
 */
#include "files/ServerFolders.h"

#include "files/ReleaseFiles.h"
#include "ToolSupport.h"
#include "core/delta/DeltaArchive.h"
#include "core/release/ReleaseStatement.h"
#include "core/update/LauncherTexts.h"
#include "core/update/ServerInfo.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

// A URL path ("/a/b/") below the root.
std::string Served(const std::string& root, std::u16string_view urlPath) {
  // Empty pieces are skipped, so leading, trailing or doubled slashes add nothing: root "/srv"
  // with "/a/b/" gives "/srv/a/b".
  std::string path = root;
  std::size_t start = 0;
  while (start < urlPath.size()) {
    std::size_t end = urlPath.find(u'/', start);
    if (end == std::u16string_view::npos) end = urlPath.size();
    if (end > start) path = JoinPath(path, Utf16ToUtf8(urlPath.substr(start, end - start)));
    start = end + 1;
  }
  return path;
}

bool IsPlainSegment(std::u16string_view segment) {
  // Control characters, space and non-ASCII are refused, as are characters that mean something in
  // a URL ('%', '?', '#') or in a Windows path ('\\', ':', '*' and the like).
  if (segment.empty() || segment == u"." || segment == u"..") return false;
  for (const char16_t c : segment) {
    if (c <= 0x20 || c >= 0x7F || c == u'%' || c == u'?' || c == u'#' || c == u'\\' || c == u':' || c == u'"' ||
        c == u'<' || c == u'>' || c == u'|' || c == u'*') {
      return false;
    }
  }
  return true;
}

}  // namespace

// The info answer lies wherever the launcher's info request URL points, built here with an empty
// argument.
std::string InfoAnswerPath(const std::string& root) { return Served(root, ServerInfoRequest(u"").Url); }

std::string ReleaseStatementPath(const std::string& root) { return Served(root, kReleaseStatementPath); }

std::string LanguagePatchFolder(const std::string& root) { return Served(root, texts::kLanguagePatchFolder); }

std::string LanguagePatchName(bool english) {
  return Utf16ToUtf8(english ? texts::kEnglishPatchFile : texts::kKoreanPatchFile);
}

std::string PatchArchiveName(std::int64_t level) {
  return Utf16ToUtf8(texts::kPatchFilePrefix + IntToText(level) + texts::kPatchFileExtension);
}

std::string PatchDeltaName(std::int64_t level) {
  return Utf16ToUtf8(texts::kPatchFilePrefix + IntToText(level) + kDeltaArchiveSuffix);
}

std::string PatchFolderOf(const std::string& root, std::u16string_view downloadPath) {
  return ServedFolderOf(root, downloadPath, u"\"download_path\"");
}

std::string ServedFolderOf(const std::string& root, std::u16string_view downloadPath, std::u16string_view what) {
  const std::u16string shown = std::u16string(what) + u" " + Quoted(downloadPath);
  // The shortest value accepted is "/x/": "/" alone is too short, and "//" fails below as an empty
  // segment.
  if (downloadPath.size() < 2 || downloadPath.front() != u'/' || downloadPath.back() != u'/') {
    throw EBadInput(shown + u" names no folder under SERVER_ROOT: it must begin and end with '/', e.g. /connector/patches/");
  }
  const std::u16string_view inner = downloadPath.substr(1, downloadPath.size() - 2);
  std::size_t start = 0;
  // The `<=` test lets the last segment be checked too. For "/connector/patches/", the inner text
  // "connector/patches" gives "connector" and then "patches", after which start passes its end.
  while (start <= inner.size()) {
    std::size_t end = inner.find(u'/', start);
    if (end == std::u16string_view::npos) end = inner.size();
    // A doubled slash yields an empty segment here and is refused, as are "." and "..", so the
    // result can never climb above the root.
    if (!IsPlainSegment(inner.substr(start, end - start))) {
      throw EBadInput(shown + u" names no folder under SERVER_ROOT: use plain ASCII folder names, "
                              u"without '.', '..', '//', '%', '?' or '#'");
    }
    start = end + 1;
  }
  return Served(root, downloadPath);
}

}  // namespace cvl
