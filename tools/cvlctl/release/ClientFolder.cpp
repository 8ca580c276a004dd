/*
 * Walks a client folder and lists every file with its size. Instead of stopping at the first
 * problem, it gathers one refusal line for each thing the launcher could not apply. TScan walks
 * depth-first with an explicit stack of relative paths, checking each entry's name and each file's
 * path length as it goes. It then sorts the files by path bytes and checks the sorted list for
 * names Windows takes as one. Refusals never stop the scan; the caller decides from the filled
 * Refusals list.
 */
#include "release/ClientFolder.h"

#include <algorithm>
#include <map>

#include "files/ReleaseFiles.h"
#include "ToolSupport.h"
#include "core/text/Text.h"
#include "core/archive/ZipPath.h"
#include "core/archive/ZipReader.h"

namespace cvl {
namespace {

// The bytes are valid when converting to UTF-16 and back gives the same bytes.
bool IsValidUtf8(const std::string& bytes) { return Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes; }

// Letter case as Windows' file systems ignore it, for the letters of ASCII and Latin-1
// (enough to catch the names a build tool makes; rarer scripts are left alone).
std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded) {
    // Upper-cases a to z and Latin-1 0xE0 to 0xFE by subtracting 0x20, so é (0xE9) becomes É
    // (0xC9). 0xF7 is skipped because its partner 0xD7 is a sign, not a letter.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c = static_cast<char16_t>(c - 0x20);
  }
  return folded;
}

class TScan {
 public:
  explicit TScan(const std::string& root) : FRoot(root) {}

  TClientFolder Run() {
    const TFileKind kind = KindOfTarget(FRoot);
    if (kind != TFileKind::Folder) throw EBadInput(ShownPath(FRoot) + u" is no folder");
    // "" stands for the root. The stack pops the last path pushed, so the list is in no useful
    // order until the sort.
    std::vector<std::string> folders{""};
    while (!folders.empty()) {
      const std::string folder = std::move(folders.back());
      folders.pop_back();
      for (TFolderEntry& entry : ListFolder(folder.empty() ? FRoot : JoinPath(FRoot, folder))) {
        const std::string path = folder.empty() ? entry.Name : folder + "/" + entry.Name;
        // Only links, other kinds and invalid text stop an entry here. A name refused for the
        // extractor or a trailing dot is still listed or walked, so problems below it are reported
        // too.
        if (!CheckName(entry, path)) continue;
        if (entry.Kind == TFileKind::Folder) {
          folders.push_back(path);
        } else {
          CheckPath(path);
          FResult.Files.push_back({path, entry.Size});
        }
      }
    }
    std::sort(FResult.Files.begin(), FResult.Files.end(),
              [](const TClientFile& a, const TClientFile& b) { return a.Path < b.Path; });
    CheckCaseCollisions();
    // FResult is moved out, so a TScan serves one Run.
    return std::move(FResult);
  }

 private:
  void Refuse(const std::string& path, std::u16string_view why) {
    FResult.Refusals.push_back(ShownPath(path) + u": " + std::u16string(why));
  }

  // False when the entry is not looked into further.
  bool CheckName(const TFolderEntry& entry, const std::string& path) {
    if (entry.Kind == TFileKind::Link) {
      Refuse(path, u"a symbolic link or junction; the launcher never writes through one (copy what it points to)");
      return false;
    }
    if (entry.Kind == TFileKind::Other) {
      Refuse(path, u"neither a file nor a folder");
      return false;
    }
    if (!entry.ValidText || !IsValidUtf8(entry.Name)) {
      Refuse(path, u"the name is no valid Unicode text");
      return false;
    }
    const std::u16string name = Utf8ToUtf16(entry.Name);
    try {
      // The extractor must give back the name as one unchanged part. A split or altered result
      // means it would write somewhere else.
      if (SafeEntryPath(name) != std::vector<std::u16string>{name}) {
        Refuse(path, u"the launcher's extractor would read this name as another");
      }
    } catch (const EZipError& error) {
      Refuse(path, u"the launcher's extractor refuses the name: " + error.Message());
    }
    // Windows strips a trailing dot or blank, so "a." and "a" would be one file there.
    if (name.back() == u'.' || name.back() == u' ') {
      Refuse(path, u"the name ends in a dot or blank, which Windows drops");
    }
    return true;
  }

  void CheckPath(const std::string& path) {
    // Length is counted in UTF-16 units, as Windows counts it. With a limit of 199, a path of 200
    // units is refused.
    const std::size_t length = Utf8ToUtf16(path).size();
    if (length > kMaxReleasePath) {
      Refuse(path, u"the path is " + IntToText(static_cast<long long>(length)) + u" characters long; at most " +
                       IntToText(kMaxReleasePath) + u" leave room for the player's client folder within Windows' " +
                       IntToText(kWindowsMaxPath + 1) + u" (MAX_PATH)");
    }
  }

  // Two paths Windows takes for one, or a file where Windows needs a folder of the same name.
  void CheckCaseCollisions() {
    std::map<std::u16string, const std::string*> files;
    for (const TClientFile& file : FResult.Files) {
      // The first path of each folded key is kept. Because the files are sorted, the one refused
      // is the later in byte order, and the message names the earlier.
      const auto [found, added] = files.emplace(FoldCase(Utf8ToUtf16(file.Path)), &file.Path);
      if (!added) Refuse(file.Path, u"differs from " + ShownPath(*found->second) + u" only in letter case: one file on Windows");
    }
    for (const TClientFile& file : FResult.Files) {
      const std::u16string folded = FoldCase(Utf8ToUtf16(file.Path));
      // Each folder prefix of a file's path is looked up among the files. "Data" as a file next to
      // "data/x.pak" needs one name as both file and folder.
      for (std::size_t slash = folded.find(u'/'); slash != std::u16string::npos; slash = folded.find(u'/', slash + 1)) {
        const auto found = files.find(folded.substr(0, slash));
        if (found != files.end()) {
          Refuse(file.Path, u"needs a folder where Windows finds the file " + ShownPath(*found->second));
        }
      }
    }
  }

  std::string FRoot;
  TClientFolder FResult;
};

}  // namespace

TClientFolder ScanClientFolder(const std::string& folder) { return TScan(folder).Run(); }

}  // namespace cvl
