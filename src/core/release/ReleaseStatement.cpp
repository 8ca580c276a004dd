/*
 * Parses, writes and checks a release statement. The statement is a JSON object holding a serial,
 * issue and expiry UTC times, a patch level, patch archives with optional deltas, and optional
 * manifest and launcher entries. ParseReleaseStatement validates every member through small
 * helpers that throw EReleaseStatement with a message naming the member. ReleaseStatementText
 * writes the members back in a fixed order, one patch per line. Times are whole seconds since
 * 1970, converted by day-count arithmetic. ReleaseStatementRefusal then judges a parsed statement
 * against the current time, the last accepted serial and the server's level.
 */
#include "core/release/ReleaseStatement.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "core/crypto/Sha256Text.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

using json = nlohmann::json;

// [[noreturn]] lets callers use a value right after checking it, with no return path in between.
[[noreturn]] void Malformed(const std::string& what) { throw EReleaseStatement(Utf8ToUtf16(what)); }

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Counting years from March puts any leap day last. Example: 1970-01-01 gives era 4, yearOfEra
  // 369, dayOfYear 306, dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  // Floor division, so years before year 0 fall in the era below.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool LeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1 to 12; ParseUtcTime checks that before calling here.
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// The digits of text[at, at + count) as a number; nullopt when any is no digit.
std::optional<unsigned> Digits(std::string_view text, std::size_t at, std::size_t count) {
  // Callers keep the range inside text; at most 5 digits are read, so the value fits in unsigned.
  unsigned value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

// where is empty or ends in a blank, so messages read like "a patch has no member ...".
const json& Member(const json& object, const char* name, const std::string& where) {
  const auto found = object.find(name);
  if (found == object.end()) Malformed(where + "has no member \"" + name + "\"");
  return *found;
}

std::int64_t Integer(const json& object, const char* name, const std::string& where, std::int64_t low,
                     std::int64_t high) {
  const json& value = Member(object, name, where);
  if (!value.is_number_integer()) Malformed(where + "member \"" + name + "\" is no integer");
  // A value stored as unsigned is compared with high alone, a signed one with both bounds.
  if (value.is_number_unsigned() ? value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)
                                 : (value.get<std::int64_t>() < low || value.get<std::int64_t>() > high)) {
    Malformed(where + "member \"" + name + "\" is out of range");
  }
  return value.get<std::int64_t>();
}

std::string Text(const json& object, const char* name, const std::string& where) {
  const json& value = Member(object, name, where);
  if (!value.is_string()) Malformed(where + "member \"" + name + "\" is no string");
  return value.get<std::string>();
}

std::int64_t Time(const json& object, const char* name) {
  const std::string text = Text(object, name, "");
  const auto seconds = ParseUtcTime(text);
  if (!seconds) Malformed("member \"" + std::string(name) + "\" is no UTC time YYYY-MM-DDTHH:MM:SSZ");
  return *seconds;
}

TSha256Digest Digest(const json& object, const std::string& where) {
  const std::string text = Text(object, "sha256", where);
  const auto digest = DigestFromHex(text);
  // Lower case only: one digest, one spelling.
  if (!digest || DigestHex(*digest) != text) Malformed(where + "member \"sha256\" is no lower-case SHA-256");
  return *digest;
}

// A bare file name: something, no folder, nothing a path could climb with.
bool BareFileName(std::string_view name) {
  // Rejects empty, ".", "..", any '/', '\\' or ':', and control characters below 0x20.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
         std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A path below the server's root: bare names joined by "/".
bool RelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  // Each slash-separated segment must be a bare name, so "a//b" fails on its empty segment and
  // "a/../b" on "..". After the last segment, start becomes size + 1 and the loop ends.
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (!BareFileName(path.substr(start, slash - start))) return false;
    start = slash + 1;
  }
  return true;
}

TReleaseFile File(const json& object, const std::string& where) {
  if (!object.is_object()) Malformed(where + "is no object");
  TReleaseFile file;
  file.Name = Text(object, "name", where);
  // Negative sizes are refused by Integer, so the cast never wraps.
  file.Size = static_cast<std::uint64_t>(Integer(object, "size", where, 0, std::numeric_limits<std::int64_t>::max()));
  file.Sha256 = Digest(object, where);
  return file;
}

TListedFile Listed(const json& object, const std::string& where) {
  TReleaseFile file = File(object, where);
  // A listed file keeps name, size and digest only.
  return TListedFile{std::move(file.Name), file.Size, file.Sha256};
}

json ListedJson(const char* nameMember, const TListedFile& file) {
  return {{nameMember, file.Name}, {"size", file.Size}, {"sha256", DigestHex(file.Sha256)}};
}

}  // namespace

std::optional<TFileVersion> ParseFileVersion(std::string_view text) {
  TFileVersion version;
  std::size_t at = 0;
  // Exactly four decimal fields, each 1 to 5 digits and at most 65535. "1.2.3" fails on its
  // missing third dot; in "1.2.3.4.5" the last field "4.5" holds a dot and fails.
  for (std::size_t part = 0; part < 4; ++part) {
    const std::size_t end = part < 3 ? text.find('.', at) : text.size();
    if (end == std::string_view::npos || end == at || end - at > 5) return std::nullopt;
    const auto value = Digits(text, at, end - at);
    if (!value || *value > 65535) return std::nullopt;
    version.Parts[part] = static_cast<std::uint16_t>(*value);
    at = end + 1;
  }
  return version;
}

std::string FileVersionText(const TFileVersion& version) {
  return std::to_string(version.Parts[0]) + "." + std::to_string(version.Parts[1]) + "." +
         std::to_string(version.Parts[2]) + "." + std::to_string(version.Parts[3]);
}

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Years before 1970 are refused, so the result is never negative.
  if (*year < 1970 || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  // Example: "1970-01-02T00:00:01Z" gives 1 * 86400 + 1 = 86401.
  return DaysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::string UtcTimeText(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Turns truncation into floor division, e.g. -1 becomes day -1 and 86399 seconds, written as
  // 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The civil date of a day count (the inverse of DaysFromCivil).
  days += 719468;
  // Same floor division as DaysFromCivil, with 146096 making negative day counts round down.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof(text), "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year), month, day,
                static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return text;
}

const TReleaseFile* TReleaseStatement::FindPatch(std::string_view name) const {
  // Linear search; parsing keeps names unique, so the first match is the only one.
  const auto found = std::find_if(Patches.begin(), Patches.end(), [&](const TReleaseFile& f) { return f.Name == name; });
  return found == Patches.end() ? nullptr : &*found;
}

TReleaseStatement ParseReleaseStatement(std::string_view text) {
  // The size limit is checked before any JSON work.
  if (text.size() > kMaxReleaseStatementSize) Malformed("it is larger than 1 MiB");
  json root;
  try {
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception&) {
    Malformed("it is no JSON text");
  }
  if (!root.is_object()) Malformed("it is no JSON object");
  TReleaseStatement statement;
  statement.Serial = Integer(root, "serial", "", 0, std::numeric_limits<std::int64_t>::max());
  statement.Issued = Time(root, "issued");
  statement.Expires = Time(root, "expires");
  statement.PatchVersion = static_cast<std::int32_t>(Integer(root, "patchVersion", "", 0, std::numeric_limits<std::int32_t>::max()));
  const json& patches = Member(root, "patches", "");
  if (!patches.is_array()) Malformed("member \"patches\" is no array");
  // Holds patch names first; the loop below adds delta names, so a delta clashes with any patch or
  // other delta.
  std::set<std::string> names;
  for (const json& entry : patches) {
    TReleaseFile file = File(entry, "a patch ");
    if (!BareFileName(file.Name)) Malformed("patch name \"" + file.Name + "\" is no bare file name");
    if (!names.insert(file.Name).second) Malformed("patch \"" + file.Name + "\" is listed twice");
    // The delta member is optional; when present it must be a full listed file with a name
    // differing from its patch.
    if (const auto delta = entry.find("delta"); delta != entry.end()) {
      file.Delta = Listed(*delta, "the delta of " + file.Name + " ");
      if (!BareFileName(file.Delta->Name) || file.Delta->Name == file.Name) {
        Malformed("the delta of " + file.Name + " \"" + file.Delta->Name + "\" is no bare file name of its own");
      }
    }
    statement.Patches.push_back(std::move(file));
  }
  // A delta archive shares its folder with the archives: no two may have one name.
  for (const TReleaseFile& file : statement.Patches) {
    // Runs after all patches are read, so a delta named like a later patch is still caught.
    if (file.Delta && !names.insert(file.Delta->Name).second) {
      Malformed("\"" + file.Delta->Name + "\" is listed twice");
    }
  }
  if (const auto manifest = root.find("manifest"); manifest != root.end()) {
    if (!manifest->is_object()) Malformed("member \"manifest\" is no object");
    // The copy gets "name" set from "path", overwriting any "name" member, so the shared file
    // checks can read it.
    json file = *manifest;
    file["name"] = Text(*manifest, "path", "the manifest ");
    statement.Manifest = Listed(file, "the manifest ");
    if (!RelativePath(statement.Manifest->Name)) {
      Malformed("the manifest's path \"" + statement.Manifest->Name + "\" is no path below the root");
    }
  }
  if (const auto launcher = root.find("launcher"); launcher != root.end()) {
    if (!launcher->is_object()) Malformed("member \"launcher\" is no object");
    TLauncherRelease release;
    const auto version = ParseFileVersion(Text(*launcher, "version", "the launcher "));
    if (!version) Malformed("the launcher's member \"version\" is no version A.B.C.D");
    release.Version = *version;
    json file = *launcher;
    file["name"] = Text(*launcher, "path", "the launcher ");
    release.File = File(file, "the launcher ");
    if (!RelativePath(release.File.Name)) Malformed("the launcher's path \"" + release.File.Name + "\" is no path below the root");
    statement.Launcher = std::move(release);
  }
  return statement;
}

std::string ReleaseStatementText(const TReleaseStatement& statement) {
  // dump writes each object's keys in nlohmann's sorted order, so a patch line reads name, sha256,
  // size and then delta.
  json patches = json::array();
  for (const TReleaseFile& file : statement.Patches) {
    json entry = {{"name", file.Name}, {"size", file.Size}, {"sha256", DigestHex(file.Sha256)}};
    if (file.Delta) entry["delta"] = ListedJson("name", *file.Delta);
    patches.push_back(std::move(entry));
  }
  std::string text = "{\n";
  text += "  \"serial\": " + std::to_string(statement.Serial) + ",\n";
  text += "  \"issued\": \"" + UtcTimeText(statement.Issued) + "\",\n";
  text += "  \"expires\": \"" + UtcTimeText(statement.Expires) + "\",\n";
  text += "  \"patchVersion\": " + std::to_string(statement.PatchVersion) + ",\n";
  text += "  \"patches\": [";
  for (std::size_t i = 0; i < patches.size(); ++i) text += (i == 0 ? "\n    " : ",\n    ") + patches[i].dump();
  // An empty list is written as "[]" on the same line.
  text += patches.empty() ? "]" : "\n  ]";
  if (statement.Manifest) text += ",\n  \"manifest\": " + ListedJson("path", *statement.Manifest).dump();
  if (statement.Launcher) {
    const TLauncherRelease& launcher = *statement.Launcher;
    const json entry = {{"version", FileVersionText(launcher.Version)},
                        {"path", launcher.File.Name},
                        {"size", launcher.File.Size},
                        {"sha256", DigestHex(launcher.File.Sha256)}};
    text += ",\n  \"launcher\": " + entry.dump();
  }
  text += "\n}\n";
  return text;
}

std::u16string ReleaseStatementRefusal(const TReleaseStatement& statement, std::int64_t now,
                                       std::optional<std::int64_t> lastSerial, std::int32_t infoPatchVersion) {
  // Checks run in order: expiry, then serial, then level. The empty string means accepted, and now
  // equal to Expires already counts as expired.
  if (now >= statement.Expires) return u"it expired at " + Utf8ToUtf16(UtcTimeText(statement.Expires));
  // Only a lower serial is refused, so repeating the last accepted serial passes.
  if (lastSerial && statement.Serial < *lastSerial) {
    return u"its serial " + IntToText(statement.Serial) + u" is lower than " + IntToText(*lastSerial) +
           u", the last one accepted";
  }
  if (statement.PatchVersion != infoPatchVersion) {
    return u"its level " + IntToText(statement.PatchVersion) + u" is not the server's " + IntToText(infoPatchVersion);
  }
  return {};
}

}  // namespace cvl
