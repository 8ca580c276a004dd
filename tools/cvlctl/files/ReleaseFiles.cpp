/*
 * Holds the path helpers that are the same on every platform: joining a name onto a folder,
 * reading a small file whole, and quoting a path for messages.
 */
#include "files/ReleaseFiles.h"

#include "core/text/Text.h"

namespace cvl {

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // A separator is added only when the folder lacks one, so "a/" and "a" both give "a/b", and an
  // empty folder gives just "b".
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
  if (KindOfTarget(path) == TFileKind::Missing) return std::nullopt;
  const TOsFile file = TOsFile::OpenForReading(path);
  std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
  // The file may have shrunk between Size and the read, so the string keeps only the bytes
  // actually read.
  bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

std::u16string ShownPath(std::string_view path) { return u"'" + Utf8ToUtf16(path) + u"'"; }

}  // namespace cvl
