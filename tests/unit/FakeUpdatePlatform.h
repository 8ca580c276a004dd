// A scripted platform and window for the start-up sequence's decisions: downloads that
// answer as told, files kept in memory, and a record of every call in order.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/archive/UnpackStaging.h"
#include "core/base/Exception.h"
#include "core/crypto/Sha256Text.h"
#include "core/text/Text.h"
#include "core/update/LauncherTexts.h"
#include "core/update/StatusDisplay.h"
#include "core/update/UpdatePlatform.h"

namespace cvl {

// Events, file names and URLs are kept in UTF-8 so the tests can compare them with plain string
// literals.
inline std::string U8(const std::u16string& text) { return Utf16ToUtf8(text); }

class TFakeDisplay : public IStatusDisplay {
 public:
  // Every status text is kept in order. ShowPrompt also records its message, but ShowFatalMessage
  // only sets Fatal.
  void SetStatusText(const std::u16string& text) override {
    FText = text;
    Texts.push_back(U8(text));
  }
  std::u16string StatusText() const override { return FText; }
  void ProcessMessages() override {}
  void ShowPrompt(bool show, const std::u16string& message) override {
    PromptShown = show;
    FText = message;
    Texts.push_back(U8(message));
  }
  void ShowFatalMessage(const std::u16string& message) override {
    Fatal = U8(message);
    FText = message;
  }
  void Close() override { Closed = true; }
  bool Closing() const override { return Closed; }

  std::vector<std::string> Texts;
  bool PromptShown = false;
  std::string Fatal;
  bool Closed = false;

 private:
  // Before the first SetStatusText, StatusText reports the checking text.
  std::u16string FText = texts::kChecking;
};

// One download attempt: the reports it makes and whether the file is there afterwards.
struct TAttempt {
  std::vector<TDownloadStatus> Reports;
  bool CreatesFile = false;
  std::string Bytes = "archive";  // what the file holds afterwards
};
// Reports the start and end of the data and leaves the file holding "archive".
const TAttempt kGood{{TDownloadStatus::dsBegindownloaddata, TDownloadStatus::dsEnddownloaddata}, true};
// Makes no report and creates no file, like a server that cannot be reached.
const TAttempt kUnreachable{{}, false};

class TFakePlatform : public IUpdatePlatform {
 public:
  void DownloadUrlToFile(const std::u16string& url, const std::u16string& destination,
                         const TProgress& progress, const TCancelled&, std::uint64_t maxBytes) override {
    Events.push_back("download " + U8(url));
    MaxBytes[U8(url)] = maxBytes;
    CloseIf("download " + U8(url));
    // std::exchange clears OnDownload before calling it, so it runs at most once even if it starts
    // another download.
    if (OnDownload) std::exchange(OnDownload, nullptr)();
    auto& queue = Downloads[U8(url)];
    // Attempts are used in order and the last one repeats for every later call. For example,
    // {kUnreachable, kGood} fails once and then always succeeds, and an empty queue is
    // unreachable.
    const TAttempt attempt = queue.empty() ? kUnreachable : queue.front();
    if (!queue.empty() && queue.size() > 1) queue.pop_front();
    // Every report claims 50 of 100, so only the status values matter to the code under test.
    for (TDownloadStatus status : attempt.Reports) progress(50, 100, status);
    // A created file exists and has contents under its destination, so FileDigest and
    // ReadFileBytes then find it.
    if (attempt.CreatesFile) {
      Files.insert(U8(destination));
      Contents[U8(destination)] = attempt.Bytes;
    }
  }
  // The digest comes from Contents only. A file WriteResource made has no contents, so it has no
  // digest.
  std::optional<TFileDigest> FileDigest(const std::u16string& path) override {
    const auto found = Contents.find(U8(path));
    if (found == Contents.end()) return std::nullopt;
    return TFileDigest{found->second.size(), Sha256Of(found->second)};
  }
  void DiscardPartialDownload(const std::u16string& destination) override {
    Events.push_back("discard " + U8(destination));
  }
  bool FileExists(const std::u16string& path) override { return Files.count(U8(path)) != 0; }
  void RemoveFile(const std::u16string& path) override {
    Events.push_back("delete " + U8(path));
    Files.erase(U8(path));
    Contents.erase(U8(path));
  }
  void ExtractZip(const std::u16string& archive, const std::u16string& directory, const TCancelled& cancelled) override {
    Events.push_back("extract " + U8(archive) + " -> " + U8(directory));
    // A close during the unpack cancels it: nothing of the archive is applied.
    if (CloseIf("extract " + U8(archive)) && cancelled()) throw Exception("EAbort", u"cancelled");
    // ExtractFails counts down, so that many unpacks fail in a row and the next one succeeds.
    if (ExtractFails > 0) {
      --ExtractFails;
      throw Exception("EZipError", u"Cannot unpack " + archive + u": a file is in use");
    }
  }
  // Kept apart from Events, with how many events came before it.
  void RecoverInterruptedUnpack(const std::u16string& directory) override {
    // Storing Events.size() lets a test check that recovery came before a given event.
    Recovered.push_back({U8(directory), Events.size()});
  }
  std::optional<std::string> ReadFileBytes(const std::u16string& path, std::uint64_t maxBytes) override {
    Events.push_back("read " + U8(path));
    const auto found = Contents.find(U8(path));
    // A file larger than maxBytes is treated like a missing one.
    if (found == Contents.end() || found->second.size() > maxBytes) return std::nullopt;
    return found->second;
  }
  std::vector<TManifestFile> FilesToFetchWhole(const std::u16string& archive, const std::u16string& directory,
                                               const TCancelled&) override {
    Events.push_back("whole " + U8(archive) + " -> " + U8(directory));
    // Returns WholeFiles whatever the archive and folder are.
    return WholeFiles;
  }
  // Applies when every object of WholeFiles is here and holds its file's bytes (the
  // fake's objects are the files' bytes as they are).
  void ApplyDeltaArchive(const std::u16string& archive, const std::u16string& directory,
                         const TCancelled& cancelled) override {
    Events.push_back("apply " + U8(archive) + " -> " + U8(directory));
    if (CloseIf("apply " + U8(archive)) && cancelled()) throw Exception("EAbort", u"cancelled");
    if (ApplyFails > 0) {
      --ApplyFails;
      throw Exception("EZipError", u"Cannot apply " + archive + u": a file is in use");
    }
    // After a successful apply the objects are left in place; RemoveStoreObjects is a separate
    // call.
    CheckObjects(WholeFiles, directory, u"Cannot apply " + archive);
  }
  std::vector<TManifestFile> DamagedFiles(const TReleaseManifest& manifest, const std::u16string& directory,
                                          const TBytesProgress& progress, const TCancelled& cancelled) override {
    Events.push_back("check " + U8(directory) + " " + std::to_string(manifest.Files.size()) + " files");
    std::uint64_t total = 0;
    for (const TManifestFile& file : manifest.Files) total += file.Size;
    // Progress is reported halfway and then at the total. A close set for "check" happens between
    // the two.
    progress(total / 2, total);
    if (CloseIf("check") && cancelled()) throw Exception("EZipError", u"cancelled");
    progress(total, total);
    std::vector<TManifestFile> damaged;
    for (const TManifestFile& file : manifest.Files) {
      // Files come back in manifest order, limited to the paths in Damaged.
      if (Damaged.count(file.Path) != 0) damaged.push_back(file);
    }
    return damaged;
  }
  void PlaceStoreObjects(const std::vector<TManifestFile>& files, const std::u16string& directory,
                         const TCancelled& cancelled) override {
    Events.push_back("place " + std::to_string(files.size()) + " -> " + U8(directory));
    if (CloseIf("place") && cancelled()) throw Exception("EZipError", u"cancelled");
    CheckObjects(files, directory, u"Cannot repair " + directory);
    // Repaired paths leave Damaged, so a second check after placing finds nothing.
    for (const TManifestFile& file : files) Damaged.erase(file.Path);
  }
  void RemoveStoreObjects(const std::u16string& directory) override {
    Events.push_back("remove objects " + U8(directory));
    const std::string folder = U8(JoinPath(directory, kStoreObjectsFolder));
    // Erases every Files entry whose path starts with the objects folder. Contents keeps their
    // bytes, but CheckObjects also requires the Files entry, so a removed object counts as
    // missing.
    for (auto it = Files.begin(); it != Files.end();) it = it->rfind(folder, 0) == 0 ? Files.erase(it) : std::next(it);
  }
  // Raises as the core does when an object is missing or holds other bytes.
  void CheckObjects(const std::vector<TManifestFile>& files, const std::u16string& directory,
                    const std::u16string& what) {
    for (const TManifestFile& file : files) {
      // An object is looked up by the file's hash under the folder. It must exist in Files, have
      // contents, and those contents must hash to the listed digest.
      const std::string object = U8(StoreObjectFile(directory, file.Sha256));
      const auto found = Contents.find(object);
      if (Files.count(object) == 0 || found == Contents.end() || Sha256Of(found->second) != file.Sha256) {
        throw Exception("EZipError", what + u": the store object of " + Utf8ToUtf16(file.Path) + u" is not correct");
      }
    }
  }
  void RunAndWait(const std::u16string& commandLine, const TCancelled&) override {
    Events.push_back("runwait " + U8(commandLine));
    CloseIf("runwait " + U8(commandLine));
    // The event is recorded and the close is checked before the installer fails.
    if (InstallerFails) throw Exception("EOSError", u"The operation was canceled by the user");
  }
  bool RunProgram(const std::u16string& commandLine, std::u16string& error) override {
    Events.push_back("run " + U8(commandLine));
    // The error text is set only on failure.
    if (ClientStartFails) error = u"Access is denied";
    return !ClientStartFails;
  }
  void StartPatchTool(const std::u16string& application, const std::u16string& commandLine,
                      const std::u16string& directory) override {
    // A failing start throws before the event is recorded, so no "patchtool" event appears.
    if (PatchToolFails) throw Exception("ECreateProcessError", u"cannot start");
    Events.push_back("patchtool " + U8(application) + " | " + U8(commandLine) + " | " + U8(directory));
  }
  void ChangeCurrentDirectory(const std::u16string& directory) override { Events.push_back("cd " + U8(directory)); }
  int QueryServerInfo(TConnectInfo& info, std::u16string& baseServerAdr, const TCancelled&) override {
    Events.push_back("query");
    CloseIf("query");
    // The address is set even when the server is down, before the -1 is returned.
    baseServerAdr = u"http://10.0.0.5:8080";
    if (ServerDown) return -1;
    info.PatchList = PatchList;
    info.PatchVersion = ServerLevel;
    return 1;
  }
  std::optional<std::string> FetchText(const std::u16string& url, std::size_t maxBytes, const TCancelled&) override {
    Events.push_back("fetch " + U8(url));
    const auto found = Texts.find(U8(url));
    // As with ReadFileBytes, a text over maxBytes is treated as missing.
    if (found == Texts.end() || found->second.size() > maxBytes) return std::nullopt;
    return found->second;
  }
  std::int64_t UtcNow() override { return Now; }
  bool WebView2Installed() override { return WebView2; }
  void ErasePreSection(const std::u16string& file) override {
    Events.push_back("erase Pre");
    // Each configuration write records its event before it may fail, so a failed write still
    // appears in Events.
    FailConfigWrite(file);
  }
  void SavePatchVersion(const std::u16string& file, std::int32_t level) override {
    Events.push_back("save PatchVersion " + std::to_string(level));
    FailConfigWrite(file);
  }
  void ClearLanguageUpdateFlag(const std::u16string& file) override {
    Events.push_back("clear UpdateClientLanguage");
    FailConfigWrite(file);
  }
  void SaveReleaseSerial(const std::u16string& file, std::int64_t serial) override {
    Events.push_back("save ReleaseSerial " + std::to_string(serial));
    FailConfigWrite(file);
  }
  void SaveBadLauncherVersion(const std::u16string& file, const std::u16string& version) override {
    Events.push_back("save BadLauncherVersion " + U8(version));
    FailConfigWrite(file);
  }
  void FailConfigWrite(const std::u16string& file) {
    if (ConfigWriteFails) throw Exception("EIniFileException", u"Unable to write to " + file);
  }
  bool SignaturesRequired() override { return Signed; }
  bool SignatureCorrect(const std::u16string& filePath, const std::u16string&, const std::u16string&) override {
    Events.push_back("verify " + U8(filePath));
    // A file's signature is correct unless its path is in BadSignatures.
    return BadSignatures.count(U8(filePath)) == 0;
  }
  bool TextSignatureCorrect(std::string_view, std::string_view name, std::string_view signature) override {
    Events.push_back("verify text " + std::string(name));
    // Only the literal "good signature" passes.
    return signature == "good signature";
  }
  std::u16string LauncherPath() override { return u"C:\\Launcher\\CVLauncher.exe"; }
  std::optional<TFileVersion> LauncherVersion() override { return OwnVersion; }
  bool InstallLauncher(const std::u16string& newLauncher, std::u16string& error) override {
    Events.push_back("install launcher " + U8(newLauncher));
    // As with RunProgram, the error text is set only on failure.
    if (InstallFails) error = u"Access denied.";
    return !InstallFails;
  }
  bool StartInstalledLauncher(std::u16string& error) override {
    Events.push_back("start new launcher");
    if (NewLauncherFails) error = u"it ended before its window showed";
    return !NewLauncherFails;
  }
  void RestoreLauncher() override { Events.push_back("restore launcher"); }
  void AcquireRunLock() override { Events.push_back("acquire run lock"); }
  // Kept apart from Events, like the recovery: every start does it first.
  void RemoveSetAsideLauncher() override { ++SetAsideRemovals; }
  void WriteLog(const std::u16string& line) override { Log.push_back(U8(line)); }
  void WriteResource(const std::u16string& name, const std::u16string& path) override {
    Events.push_back("write " + U8(name) + " " + U8(path));
    // The event is recorded before the write may fail. A written resource joins Files but not
    // Contents.
    if (Unwritable.count(U8(path)) != 0) throw Exception("EFCreateError", u"Cannot create file \"" + path + u"\".");
    Files.insert(U8(path));
  }
  std::u16string LongTempPath() override { return u"C:\\Temp\\"; }
  // Guids rises with each call, so no two GUID texts are the same.
  std::u16string NewGuidText() override { return u"{GUID-" + IntToText(++Guids) + u"}"; }
  void ForceDirectories(const std::u16string& path) override { Events.push_back("mkdir " + U8(path)); }
  void RemoveEarlierLaunchFolders(const std::u16string& temp) override { Events.push_back("tidy " + U8(temp)); }
  void ReleaseRunLock() override { Events.push_back("release run lock"); }

  // The window is closed (as by the player) when the event that starts with CloseOn happens.
  bool CloseIf(const std::string& event) {
    // Closes only when a display is attached and CloseOn is a prefix of the event. For example,
    // CloseOn "apply" matches "apply x -> y".
    if (Display == nullptr || CloseOn.empty() || event.rfind(CloseOn, 0) != 0) return false;
    Display->Close();
    return true;
  }

  // Has needs an exact event, while Count counts the events that begin with prefix.
  bool Has(const std::string& event) const { return std::find(Events.begin(), Events.end(), event) != Events.end(); }
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(Events.begin(), Events.end(),
                                          [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
  }

  // Attempts by URL; see DownloadUrlToFile for how the queue is used.
  std::map<std::string, std::deque<TAttempt>> Downloads;
  std::set<std::string> Files;
  std::vector<std::string> Events;
  std::vector<std::string> Log;
  // Directory and number of earlier events for each recovery.
  std::vector<std::pair<std::string, std::size_t>> Recovered;
  bool WebView2 = false;
  bool ServerDown = false;
  int ExtractFails = 0;  // the next unpacks that fail
  int ApplyFails = 0;    // the next delta applies that fail
  std::vector<TManifestFile> WholeFiles;  // what FilesToFetchWhole names
  std::set<std::string> Damaged;          // paths DamagedFiles finds, until placed
  bool PatchToolFails = false;
  bool InstallerFails = false;
  bool ClientStartFails = false;
  bool ConfigWriteFails = false;
  std::set<std::string> Unwritable;  // paths WriteResource cannot write
  std::map<std::string, std::string> Contents;     // what downloaded files hold
  std::map<std::string, std::uint64_t> MaxBytes;   // the limit of each URL's last download
  std::map<std::string, std::string> Texts;        // what FetchText finds, by URL
  std::int64_t Now = 0;
  std::optional<TFileVersion> OwnVersion = TFileVersion{{0, 1, 0, 0}};
  int SetAsideRemovals = 0;
  bool InstallFails = false;
  bool NewLauncherFails = false;
  std::u16string PatchList = u"{\"download_path\":\"/connector/patches/\"}";
  std::int32_t ServerLevel = 0;
  int Guids = 0;
  bool Signed = false;                  // built with update keys
  std::set<std::string> BadSignatures;  // files whose signature does not verify
  // Must be set for CloseOn to close anything.
  TFakeDisplay* Display = nullptr;
  std::string CloseOn;
  // Cleared when it runs, so it runs once.
  std::function<void()> OnDownload;  // runs once, inside the next download
};


}  // namespace cvl
