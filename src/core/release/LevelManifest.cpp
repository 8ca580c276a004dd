/*
 * Writes and reads the level manifest text. FormatManifest emits the header, the level line and
 * one "hex size path" line per file, in Files order. ParseLevelManifest checks that layout line by
 * line and throws EManifestError with the 1-based line number. It also requires strictly ascending
 * paths, so Find can binary-search the result.
 */
#include "core/release/LevelManifest.h"

#include <algorithm>
#include <charconv>

#include "core/text/IntegerText.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

constexpr std::string_view kHeader = "cvlctl release manifest 1";
constexpr std::string_view kLevel = "level ";

// Splits on '\n' only, so a CR stays in the line and a CRLF file fails the header check. A final
// newline adds no empty line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

// Binary search by byte order of Path; it is correct only while Files stays sorted as
// ParseLevelManifest demands.
const TManifestFile* TReleaseManifest::Find(std::string_view path) const {
  const auto found = std::lower_bound(Files.begin(), Files.end(), path,
                                      [](const TManifestFile& file, std::string_view p) { return file.Path < p; });
  return found != Files.end() && found->Path == path ? &*found : nullptr;
}

std::string FormatManifest(const TReleaseManifest& manifest) {
  std::string text = std::string(kHeader) + "\n" + std::string(kLevel) + std::to_string(manifest.Level) + "\n";
  for (const TManifestFile& file : manifest.Files) {
    text += DigestHex(file.Sha256) + " " + std::to_string(file.Size) + " " + file.Path + "\n";
  }
  return text;
}

TReleaseManifest ParseLevelManifest(std::string_view text) {
  auto bad = [&](std::size_t line, std::u16string_view why) {
    return EManifestError(u"line " + IntToText(static_cast<long long>(line)) + u": " + std::u16string(why));
  };
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.empty() || lines[0] != kHeader) throw bad(1, u"not a release manifest");
  // The second line is "level " and a non-negative integer, e.g. "level 3".
  if (lines.size() < 2 || lines[1].substr(0, kLevel.size()) != kLevel) throw bad(2, u"no patch level");
  TReleaseManifest manifest;
  const auto level = TryStrToInt(WidenLatin1(lines[1].substr(kLevel.size())));
  if (!level || *level < 0) throw bad(2, u"no patch level");
  manifest.Level = *level;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t space1 = line.find(' ');
    // Only the first two blanks split the line, so the path keeps any further blanks.
    const std::size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
    if (space2 == std::string_view::npos) throw bad(i + 1, u"a line is not 'sha256 size path'");
    TManifestFile file;
    const auto digest = DigestFromHex(line.substr(0, space1));
    const std::string_view size = line.substr(space1 + 1, space2 - space1 - 1);
    // The size must fill its whole field, so an empty field or "12x" is rejected.
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), file.Size);
    file.Path = std::string(line.substr(space2 + 1));
    if (!digest || error != std::errc() || end != size.data() + size.size() || file.Path.empty()) {
      throw bad(i + 1, u"a line is not 'sha256 size path'");
    }
    file.Sha256 = *digest;
    // Strict order also rejects a path listed twice.
    if (!manifest.Files.empty() && !(manifest.Files.back().Path < file.Path)) throw bad(i + 1, u"paths out of order");
    manifest.Files.push_back(std::move(file));
  }
  return manifest;
}

}  // namespace cvl
