/*
 * Parses configuration text into sections of normalized lines, looks values up by section and key
 * ignoring letter case, and prints the sections back as CR LF text. Parse sends every line through
 * TrimControls, then either opens a section with FindOrAddSection or stores the line through
 * StoredLine. Every lookup goes through FindSection and takes the first matching key. The
 * defaulted ReadString, ReadInteger and ReadBool lay defaults over the ReadString that returns
 * nullopt.
 */
#include "core/config/ConfigDocument.h"

#include <algorithm>

#include "core/text/IntegerText.h"
#include "core/text/Text.h"
#include "core/text/TextEncoding.h"

namespace cvl {
namespace {

bool SameText(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

// Size 2 is enough, so "[]" is a header for a section with an empty name.
bool IsSectionHeader(std::u16string_view line) {
  return line.size() >= 2 && line.front() == u'[' && line.back() == u']';
}

// "key = value" becomes "key=value"; a line without "=" stays as it is.
std::u16string StoredLine(std::u16string_view line) {
  // Only the first "=" splits: " a = b=c " is stored as "a=b=c", with key "a" and value "b=c".
  const std::size_t equals = line.find(u'=');
  if (equals == std::u16string_view::npos) return std::u16string(line);
  std::u16string stored(TrimControls(line.substr(0, equals)));
  stored += u'=';
  stored += TrimControls(line.substr(equals + 1));
  return stored;
}

}  // namespace

std::u16string_view TrimControls(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] <= 32) ++begin;
  while (end > begin && text[end - 1] <= 32) --end;
  return text.substr(begin, end - begin);
}

std::optional<std::int32_t> ConfigInteger(std::u16string_view text) {
  // "0x1F" becomes "$1F" for TryStrToInt; "0x" alone has size 2 and goes to the plain conversion.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    return TryStrToInt(u"$" + std::u16string(text.substr(2)));
  }
  return TryStrToInt(text);
}

TConfigDocument TConfigDocument::Parse(std::u16string_view text) {
  TConfigDocument document;
  // Stays null until the first header, so lines before it are dropped.
  TSection* current = nullptr;
  for (const std::u16string& rawLine : SplitLines(text)) {
    const std::u16string_view line = TrimControls(rawLine);
    // The ";" test runs after trimming, so an indented comment is dropped too.
    if (line.empty() || line.front() == u';') continue;
    if (IsSectionHeader(line)) {
      // A repeated header, in any case, reuses the earlier section, and its lines are appended
      // there.
      current = &document.FindOrAddSection(TrimControls(line.substr(1, line.size() - 2)));
    } else if (current != nullptr) {
      current->Lines.push_back(StoredLine(line));
    }
  }
  return document;
}

std::optional<std::u16string> TConfigDocument::ReadString(std::u16string_view section,
                                                          std::u16string_view key) const {
  const TSection* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  for (const std::u16string& line : found->Lines) {
    const std::size_t equals = line.find(u'=');
    // A stored line without "=" never matches a key; a later duplicate key is never reached.
    if (equals != std::u16string::npos && SameText(std::u16string_view(line).substr(0, equals), key)) {
      return line.substr(equals + 1);
    }
  }
  return std::nullopt;
}

std::u16string TConfigDocument::ReadString(std::u16string_view section, std::u16string_view key,
                                           std::u16string_view defaultValue) const {
  return ReadString(section, key).value_or(std::u16string(defaultValue));
}

std::int32_t TConfigDocument::ReadInteger(std::u16string_view section, std::u16string_view key,
                                          std::int32_t defaultValue) const {
  const auto text = ReadString(section, key);
  if (!text) return defaultValue;
  // A value that does not convert gives the default, the same as a missing key.
  return ConfigInteger(*text).value_or(defaultValue);
}

bool TConfigDocument::ReadBool(std::u16string_view section, std::u16string_view key, bool defaultValue) const {
  // Any non-zero integer, such as -1, is true.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::vector<std::u16string> TConfigDocument::SectionLines(std::u16string_view section) const {
  const TSection* found = FindSection(section);
  return found == nullptr ? std::vector<std::u16string>() : found->Lines;
}

void TConfigDocument::EraseSection(std::u16string_view section) {
  // Removes every section whose name matches.
  std::erase_if(FSections, [&](const TSection& s) { return SameText(s.Name, section); });
}

std::u16string TConfigDocument::ToText() const {
  std::u16string text;
  for (const TSection& section : FSections) {
    text += u"[" + section.Name + u"]\r\n";
    for (const std::u16string& line : section.Lines) text += line + u"\r\n";
    // Each section, the last included, is followed by an empty line.
    text += u"\r\n";
  }
  return text;
}

const TConfigDocument::TSection* TConfigDocument::FindSection(std::u16string_view name) const {
  const auto found =
      std::find_if(FSections.begin(), FSections.end(), [&](const TSection& s) { return SameText(s.Name, name); });
  return found == FSections.end() ? nullptr : &*found;
}

TConfigDocument::TSection& TConfigDocument::FindOrAddSection(std::u16string_view name) {
  for (TSection& section : FSections) {
    if (SameText(section.Name, name)) return section;
  }
  // push_back may move every section, so a reference from an earlier call goes stale; Parse only
  // holds the latest one.
  FSections.push_back({std::u16string(name), {}});
  return FSections.back();
}

}  // namespace cvl
