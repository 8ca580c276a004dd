// The start-up sequence of the main window: from the first timer tick to the started
// client launcher, a prompt, or the fatal message. It runs on the main thread; errors
// that no step handles escape to the window's event handling. It owns the state of the
// run; the settings the creation handler read are its own copy.
//
// Window messages run nested inside its steps (every status change, download report and
// installer wait lets them through), so the window can be closed in the middle of any
// step. After every such point the sequence looks whether the window is closing and, if
// so, stops there: no further request, unpacking, tool run, launch or configuration
// write. An event that arrives while a step runs starts nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/release/LevelManifest.h"
#include "core/release/ReleaseStatement.h"
#include "core/update/ConnectInfo.h"
#include "core/update/DownloadStatus.h"
#include "core/config/LauncherSettings.h"
#include "core/update/UpdatePlatform.h"

namespace cvl {

class IStatusDisplay;
class IUpdatePlatform;

// The question the Yes/No prompt asks, which decides what Yes does.
enum class TPrompt { None, Prerequisites, Update };

// The state of one run that the sequence keeps besides its settings.
struct TUpdateState {
  std::u16string FTempPath;            // per-launch temporary folder, ends in a backslash
  std::u16string FBaseRemote;          // base URL of the prerequisite downloads
  TDownloadStatus FLastDownloadStatus = TDownloadStatus::dsNULL;
  std::u16string FMessage;             // current progress message, without the percentage
  TConnectInfo FConnectInfo;           // the settings' address, then what the server said
  std::u16string FBaseServerAdr;       // "http://" + address + ":" + port
  std::int32_t FNewPatchVersion = 0;
  TPrompt FPrompt = TPrompt::None;     // the question on screen, if any
  // With update keys: the release statement this run trusts, once accepted.
  std::optional<TReleaseStatement> FStatement;
};

class TUpdateSequence {
 public:
  // How often the fetch step tries one file.
  static constexpr int kFetchAttempts = 5;

  TUpdateSequence(TLauncherSettings settings, IStatusDisplay& display, IUpdatePlatform& platform);

  const TLauncherSettings& Settings() const { return FSettings; }
  const TUpdateState& State() const { return FState; }

  // Window events.
  void TimerShowDownloadTimer();  // the one tick of TimerShowDownload
  void ImgYesClick();
  void ImgNoClick();
  // The patch tool's run has ended; `started` false when it could not even be started
  // (then `startError` says why).
  void cmdPatchTerminated(bool started = true, const std::u16string& startError = {});

  // Steps, in the order a run takes them.
  void CheckPrerequisites();
  void UpdateClient();
  bool ApplyClientPatches();
  bool DownloadLanguagePatch();
  bool RunPatchTool();
  void LaunchClient();

  // The one way a file comes from the server, and its progress display.
  bool FetchFile(const std::u16string& remoteFolder, const std::u16string& fileName, const std::u16string& label,
                 bool unpack, bool install);
  void DownloadProgress(std::int32_t ulProgress, std::int32_t ulProgressMax, TDownloadStatus ulStatusCode);

  // "Downloading Patch 3..." + " 42%": the text a progress report shows.
  static std::u16string ProgressText(const std::u16string& message, std::int32_t progress, std::int32_t total);
  // The installer that came with an archive, quoted, with the installer switches.
  static std::u16string InstallerCommandLine(const std::u16string& baseDirectory, const std::u16string& fileName);

 private:
  // Runs one event's work unless another is under way or the window is closing; a stop
  // for a closing window ends it quietly.
  template <class TStep>
  void RunEvent(TStep step);
  // Ends the current event when the window is closing (after every nested message pump).
  void StopIfClosing() const;
  void ShowStatus(const std::u16string& text);
  void AskPrompt(TPrompt prompt);
  IUpdatePlatform::TCancelled Cancelled() const;

  // What is done with a file once it is fetched and checked; false when that failed (the
  // next attempt tries again, with the file already here).
  using TApply = std::function<bool(const std::u16string& localPath)>;
  // The fetch step's attempts for one file: `url` downloaded to `localPath` (continuing
  // what an earlier attempt kept) with `message` and its percentage shown, read to at most
  // the listed size and checked against the listing and, when `signature`, against its
  // signature; then `apply` (when given) runs on it. True once fetched and applied; after
  // the last failed attempt nothing of the file, its parts or its signature stays.
  bool FetchAttempts(const std::u16string& url, const std::u16string& localPath, const std::u16string& fileName,
                     const std::u16string& message, const TListedFile* listed, bool signature, const TApply& apply);
  // With update keys built in: the file's signature fetched from beside it and checked.
  bool SignatureCorrect(const std::u16string& url, const std::u16string& fileName, const std::u16string& localPath);
  void InstallPrerequisites();
  void RunPatchToolOrPrompt();
  void PatchToolEnded(bool started, const std::u16string& startError);
  // Logs why the run cannot go on (the text after `what`, the error being handled) and
  // asks `prompt`: the road's own question, never an error box.
  void PromptAfterError(const char16_t* what, TPrompt prompt);
  // With update keys, after the query: the release statement fetched, its signature,
  // form and currency checked, and every archive this run would fetch found listed; kept
  // in the state. False (one log line saying why) when it is refused: nothing may be
  // fetched then.
  bool AcceptReleaseStatement();
  bool RefuseStatement(const std::u16string& reason);
  // The archives this run would fetch after the query, by file name.
  std::vector<std::u16string> ArchivesToFetch() const;
  // The accepted statement's entry of an archive; nullptr without a statement.
  const TReleaseFile* ListedArchive(const std::u16string& fileName) const;
  // Whether a downloaded file has the length and SHA-256 its listing says.
  bool MatchesListing(const std::u16string& path, std::uint64_t size, const TSha256Digest& sha256);
  bool MatchesListing(const std::u16string& path, const TReleaseFile& listed) {
    return MatchesListing(path, listed.Size, listed.Sha256);
  }
  // Records the accepted statement's serial when it is new; raises as the profile edits do.
  void SaveReleaseSerial();
  // With update keys: the statement's launcher, when newer than this one and not known to
  // fail, fetched beside this one, checked, put in place and started. True when it now
  // carries the run on (this one ends); false when this run goes on, updated or not.
  bool UpdateLauncher();
  bool FetchLauncher(const TLauncherRelease& release, const std::u16string& localPath);
  // The unpack of a downloaded archive; false (logged) when it failed and nothing of it
  // was applied. A close during it stops the run.
  bool Unpack(const std::u16string& archive, const std::u16string& label);
  // A numbered patch through its delta archive instead of its ZIP archive: the archive
  // fetched like one (its listing standing in for a signature), then applied with the
  // files it cannot build fetched whole from the store; a failed apply is the next
  // attempt, its store objects fetched again.
  bool FetchDeltaArchive(const std::u16string& remoteFolder, const TListedFile& delta, const std::u16string& label);
  bool ApplyDelta(const std::u16string& archive, const std::u16string& label);
  // The store objects of the files fetched into the client folder's objects folder, with
  // `message` and the share of their bytes shown; the reason when one could not be
  // fetched, empty when all are here.
  std::u16string FetchStoreObjects(const std::vector<TManifestFile>& files, const std::u16string& message);
  // The client is up to date: repaired first when the run was asked to, then launched; a
  // failed repair asks the Update prompt instead.
  void LaunchUpToDateClient();
  // With the repair switch: every file of the statement's manifest checked, and the ones
  // damaged or missing put in place from the store, whole or not at all. False (logged)
  // when the repair failed; true when done or when there is nothing to repair against.
  bool RepairClient();
  std::optional<TReleaseManifest> FetchManifest(const TListedFile& listed);
  // The payloads of the launch written; false (logged) when the client cannot be started.
  bool WriteLaunchFiles(const std::u16string& clientLauncher);
  std::u16string PreEntry(std::size_t index) const;
  std::u16string ServerRoot() const;  // "http://" + address + ":" + port
  // The folder URL of the numbered patches, or nullopt when the patch list is no JSON.
  std::optional<std::u16string> PatchFolderUrl() const;

  const TLauncherSettings FSettings;
  TUpdateState FState;
  IStatusDisplay& FDisplay;
  IUpdatePlatform& FPlatform;
  bool FRunning = false;  // an event's work is under way
};

}  // namespace cvl
