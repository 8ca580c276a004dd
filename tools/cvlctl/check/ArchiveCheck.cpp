/*
 * Checks a ZIP archive as the launcher will unpack it and collects every fault as a sentence
 * instead of stopping at the first one, along with the names of files at the top level. Each entry
 * is checked in turn for links, unsafe or empty paths, __MACOSX entries, names outside ASCII
 * without the UTF-8 flag and data that does not read. File and folder paths gathered in upper case
 * are compared at the end to find a path that is both.
 */
#include "check/ArchiveCheck.h"

#include <memory>
#include <set>

#include "core/text/Text.h"
#include "core/archive/ZipNameText.h"
#include "core/archive/ZipPath.h"
#include "core/archive/ZipReader.h"

namespace cvl {
namespace {

// General-purpose bit 11 of a ZIP entry, which marks its name as UTF-8.
constexpr std::uint16_t kFlagUtf8 = 0x0800;
// What the archiver of macOS adds beside every file: resource forks nobody wants.
constexpr std::u16string_view kMacFolder = u"__MACOSX";

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Joins the first `count` parts with '/', each upper-cased: {"a","B","c"} with count 2 gives
// "A/B". Upper-casing makes names that differ only in ASCII case collide.
std::u16string Joined(const std::vector<std::u16string>& parts, std::size_t count) {
  std::u16string path;
  for (std::size_t i = 0; i < count; ++i) path += (i ? u"/" : u"") + UpperAscii(parts[i]);
  return path;
}

std::u16string Shown(const std::u16string& name) { return u"'" + name + u"'"; }

}  // namespace

TArchiveReport CheckArchive(const std::string& path) {
  TArchiveReport report;
  std::unique_ptr<TZipReader> reader;
  try {
    // If the archive cannot be opened there are no entries to check, so this single fault ends the
    // report.
    reader = std::make_unique<TZipReader>(Utf8ToUtf16(path));
  } catch (const EZipError& error) {
    report.Faults.push_back(u"the launcher cannot unpack it: " + error.Message());
    return report;
  }
  std::set<std::u16string> files, folders;
  std::size_t macEntries = 0, unflagged = 0;
  std::u16string firstUnflagged;
  for (const TZipEntry& entry : reader->Entries()) {
    if (entry.IsLink) {
      report.Faults.push_back(u"holds a link " + Shown(entry.Name) + u", which the launcher refuses");
      continue;
    }
    std::vector<std::u16string> parts;
    try {
      parts = SafeEntryPath(entry.Name);
    } catch (const EZipError& error) {
      report.Faults.push_back(u"the launcher refuses it: " + error.Message());
      continue;
    }
    // An empty path is allowed for a directory entry, which adds nothing below; for a file it is a
    // fault.
    if (parts.empty() && !entry.IsDirectory) {
      report.Faults.push_back(u"an entry has no name; the launcher refuses it");
      continue;
    }
    if (!parts.empty() && UpperAscii(parts[0]) == UpperAscii(kMacFolder)) ++macEntries;
    // Counted only when the name shown equals what DecodeZipName gives for the raw bytes with
    // false, so the name was read without UTF-8.
    if (!IsAscii(entry.RawName) && (entry.Flags & kFlagUtf8) == 0 && entry.Name == DecodeZipName(entry.RawName, false)) {
      // The post-increment keeps the first such name as the example for the message.
      if (unflagged++ == 0) firstUnflagged = entry.Name;
    }
    // Every proper prefix is a folder: "a/b/c.txt" adds "A" and "A/B".
    for (std::size_t i = 1; i < parts.size(); ++i) folders.insert(Joined(parts, i));
    if (entry.IsDirectory) {
      if (!parts.empty()) folders.insert(Joined(parts, parts.size()));
    } else {
      if (parts.size() == 1) report.TopFiles.push_back(parts[0]);
      files.insert(Joined(parts, parts.size()));
      try {
        // Reads the whole entry into a sink that discards it, so a broken stream or a failed check
        // shows up here as a fault and the loop goes on.
        reader->ReadEntry(entry, [](std::string_view) {});
      } catch (const EZipError& error) {
        report.Faults.push_back(Shown(entry.Name) + u" does not unpack: " + error.Message());
      }
    }
  }
  // For example, a file entry "x" and an entry "X/y" both give "X", which is reported once from
  // the set.
  for (const std::u16string& file : files) {
    if (folders.count(file) != 0) {
      report.Faults.push_back(Shown(file) + u" is a file and a folder at once; the launcher cannot unpack both");
    }
  }
  if (macEntries > 0) {
    report.Faults.push_back(u"holds the folder __MACOSX/ (" + IntToText(static_cast<long long>(macEntries)) +
                            (macEntries == 1 ? u" entry" : u" entries") +
                            u" a macOS archiver adds); players would get it in their client folder");
  }
  if (unflagged > 0) {
    report.Faults.push_back(IntToText(static_cast<long long>(unflagged)) +
                            u" name(s) outside ASCII without the UTF-8 flag; the launcher reads them in code page 437, "
                            u"e.g. " + Shown(firstUnflagged));
  }
  return report;
}

}  // namespace cvl
