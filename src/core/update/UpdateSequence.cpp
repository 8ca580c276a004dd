#include "core/update/UpdateSequence.h"

#include <cmath>

#include "core/base/Exception.h"
#include "core/update/LauncherTexts.h"
#include "core/update/Payloads.h"
#include "core/update/ServerInfo.h"
#include "core/update/StatusDisplay.h"
#include "core/crypto/StringCipher.h"
#include "core/text/Text.h"
#include "core/update/UpdatePlatform.h"
#include "core/signing/UpdateSignature.h"

namespace cvl {
namespace {

std::u16string Quoted(const std::u16string& path) { return u"\"" + path + u"\""; }

// Thrown when the window is closing, caught where the event's work began. Not an error:
// the player asked the launcher to end, and it ends without a word.
struct TStopForClose {};

// Clears a flag when the scope ends, however it ends.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

TUpdateSequence::TUpdateSequence(TLauncherSettings settings, IStatusDisplay& display, IUpdatePlatform& platform)
    : FSettings(std::move(settings)), FDisplay(display), FPlatform(platform) {
  FState.FConnectInfo = FSettings.FConnectInfo;
}

template <class TStep>
void TUpdateSequence::RunEvent(TStep step) {
  // A click or tick that arrives inside one of the sequence's nested message pumps, or
  // after the window began to close, starts nothing.
  if (FRunning || FDisplay.Closing()) return;
  TFlagScope running(FRunning);
  try {
    step();
  } catch (const TStopForClose&) {
    // The window is closing: the work ends here and the program with it.
  }
}

void TUpdateSequence::StopIfClosing() const {
  if (FDisplay.Closing()) throw TStopForClose{};
}

void TUpdateSequence::ShowStatus(const std::u16string& text) {
  FDisplay.SetStatusText(text);  // lets waiting messages run
  StopIfClosing();
}

void TUpdateSequence::AskPrompt(TPrompt prompt) {
  FState.FPrompt = prompt;
  FDisplay.ShowPrompt(true, prompt == TPrompt::Prerequisites ? texts::kPrerequisitesFailed : texts::kUpdateFailed);
}

IUpdatePlatform::TCancelled TUpdateSequence::Cancelled() const {
  return [this] { return FDisplay.Closing(); };
}

void TUpdateSequence::TimerShowDownloadTimer() {
  RunEvent([this] {
    if (!FSettings.FWriteProblem.empty()) {
      // Where nothing may be written nothing can be put right or updated: all that is
      // left is to start the client as it is.
      FPlatform.WriteLog(texts::kLogCannotWrite + FSettings.FWriteProblem);
      AskPrompt(TPrompt::Update);
      return;
    }
    // The launcher an update set aside, now that its program has ended or is ending.
    FPlatform.RemoveSetAsideLauncher();
    // Before anything touches the client folder: an apply a killed run left half-done.
    if (!FSettings.FBaseDirectory.empty()) FPlatform.RecoverInterruptedUnpack(FSettings.FBaseDirectory);
    CheckPrerequisites();
  });
}

void TUpdateSequence::CheckPrerequisites() {
  FState.FLastDownloadStatus = TDownloadStatus::dsNULL;
  FState.FNewPatchVersion = 0;
  if (!FSettings.FInstallFiles.empty()) {
    InstallPrerequisites();
    return;
  }
  if (FSettings.FInstallClient) {
    LaunchClient();
    return;
  }
  FState.FNewPatchVersion = FSettings.FClientActualPatchVersion;
  UpdateClient();
}

std::u16string TUpdateSequence::ServerRoot() const {
  return u"http://" + FState.FConnectInfo.App_center_ip + u":" + IntToText(FState.FConnectInfo.App_center_port);
}

std::u16string TUpdateSequence::PreEntry(std::size_t index) const {
  const auto& entries = FSettings.FInstallFiles;
  if (index >= entries.size()) {
    throw Exception("EListError", FormatText(u"List index out of bounds (%d)", {IntToText(static_cast<long long>(index))}));
  }
  return DecryptString(entries[index], ServerKeyText);
}

void TUpdateSequence::InstallPrerequisites() {
  // Entries are decrypted just before their use: a bad entry stops the step right there.
  FState.FBaseRemote = ServerRoot() + PreEntry(0);
  const bool webView = FPlatform.WebView2Installed() ||
                       FetchFile(FState.FBaseRemote, PreEntry(1), texts::kLabelWebView, true, true);
  const bool runtime2012 = FetchFile(FState.FBaseRemote, PreEntry(2), texts::kLabelRuntime2012, true, true);
  const bool runtime2022 = FetchFile(FState.FBaseRemote, PreEntry(3), texts::kLabelRuntime2022, true, true);
  if (webView && runtime2012 && runtime2022) {
    StopIfClosing();
    try {
      FPlatform.ErasePreSection(FSettings.FConfigFileName);
    } catch (...) {
      // [Pre] stays, so the next start installs again: nothing is lost.
      PromptAfterError(texts::kLogConfigNotWritten, TPrompt::Prerequisites);
      return;
    }
    LaunchClient();
  } else {
    AskPrompt(TPrompt::Prerequisites);
  }
}

void TUpdateSequence::UpdateClient() {
  const int answer = FPlatform.QueryServerInfo(FState.FConnectInfo, FState.FBaseServerAdr, Cancelled());
  StopIfClosing();
  if (answer != 1) {
    FDisplay.ShowFatalMessage(texts::kServerNotAvailable);
    return;
  }
  if (FPlatform.SignaturesRequired()) {
    if (!AcceptReleaseStatement()) {
      AskPrompt(TPrompt::Update);
      return;
    }
    if (UpdateLauncher()) return;
  }
  if (!ApplyClientPatches()) {
    AskPrompt(TPrompt::Update);
  }
}

std::optional<std::u16string> TUpdateSequence::PatchFolderUrl() const {
  // A patch list that is no JSON at all means "no numbered patches"; a JSON list
  // without "download_path" is an error that ends the sequence.
  const auto path = FindPatchDownloadPath(FState.FConnectInfo.PatchList);
  if (!path) return std::nullopt;
  return FState.FBaseServerAdr + *path;
}

bool TUpdateSequence::ApplyClientPatches() {
  const TConnectInfo& info = FState.FConnectInfo;
  if (const auto folder = PatchFolderUrl()) {
    // 64-bit so that an installed level of 2147483647 cannot overflow.
    std::int64_t n = static_cast<std::int64_t>(FSettings.FClientActualPatchVersion) + 1;
    if (n <= info.PatchVersion) {
      for (; n <= info.PatchVersion; ++n) {
        const std::u16string number = IntToText(n);
        const std::u16string file = texts::kPatchFilePrefix + number + texts::kPatchFileExtension;
        // A patch whose delta archive the statement lists comes through that instead.
        const TReleaseFile* listed = ListedArchive(file);
        const bool fetched = listed != nullptr && listed->Delta
                                 ? FetchDeltaArchive(*folder, *listed->Delta, texts::kLabelPatch + number)
                                 : FetchFile(*folder, file, texts::kLabelPatch + number, true, false);
        if (!fetched) return false;
        FState.FNewPatchVersion = static_cast<std::int32_t>(n);
      }
      DownloadLanguagePatch();
      RunPatchToolOrPrompt();
      return true;
    }
  }
  FState.FNewPatchVersion = info.PatchVersion;
  if (DownloadLanguagePatch()) {
    RunPatchToolOrPrompt();
    return true;
  }
  // Nothing to apply: what the statement lists is what the client has.
  try {
    SaveReleaseSerial();
  } catch (...) {
    PromptAfterError(texts::kLogConfigNotWritten, TPrompt::Update);
    return true;
  }
  LaunchUpToDateClient();
  return true;
}

bool TUpdateSequence::DownloadLanguagePatch() {
  if (!FSettings.FUpdateClientLanguage) return false;
  const std::u16string folder = ServerRoot() + texts::kLanguagePatchFolder;
  if (FSettings.FEnglishClient) {
    return FetchFile(folder, texts::kEnglishPatchFile, texts::kLabelEnglishPatch, true, false);
  }
  return FetchFile(folder, texts::kKoreanPatchFile, texts::kLabelKoreanPatch, true, false);
}

void TUpdateSequence::RunPatchToolOrPrompt() {
  // A tool that cannot be written or started must not leave the window waiting for an
  // end that never comes: offer to launch as after a failed update.
  if (!RunPatchTool()) {
    AskPrompt(TPrompt::Update);
  }
}

bool TUpdateSequence::RunPatchTool() {
  ShowStatus(texts::kApplyingPatches);
  const std::u16string& base = FSettings.FBaseDirectory;
  try {
    FPlatform.WriteResource(payloads::kLibrary.Resource, base + payloads::kLibrary.File);
    FPlatform.WriteResource(payloads::kPatcher.Resource, base + payloads::kPatcher.File);
    FPlatform.ChangeCurrentDirectory(base);
    FPlatform.WriteLog(texts::kLogApplyPatch + base + u" " + payloads::kPatcher.File);
    // Started by its full path, so no other "patchtool.exe" on the search path can run
    // instead; the tool still sees the bare command line.
    FPlatform.StartPatchTool(base + payloads::kPatcher.File, payloads::kPatcher.File, base);
    return true;
  } catch (const std::exception&) {
    // The failure is not lost: the caller turns it into the update prompt, and the
    // player can still launch the client from there.
    FPlatform.WriteLog(texts::kLogPatchToolNotStarted + CurrentErrorText());
    return false;
  }
}

void TUpdateSequence::cmdPatchTerminated(bool started, const std::u16string& startError) {
  RunEvent([&] { PatchToolEnded(started, startError); });
}

void TUpdateSequence::PatchToolEnded(bool started, const std::u16string& startError) {
  const std::u16string& base = FSettings.FBaseDirectory;
  if (!FSettings.FKeepUpdateFiles) {
    FPlatform.RemoveFile(base + payloads::kLibrary.File);
    FPlatform.RemoveFile(base + payloads::kPatcher.File);
  }
  if (!started) {
    // Nothing was patched: the level stays, so the next start fetches the patches again.
    FPlatform.WriteLog(texts::kLogPatchToolNotStarted + startError);
    AskPrompt(TPrompt::Update);
    return;
  }
  try {
    if (FSettings.FUpdateClientLanguage) {
      FPlatform.ClearLanguageUpdateFlag(FSettings.FConfigFileName);
    }
    if (FState.FNewPatchVersion != FSettings.FClientActualPatchVersion) {
      FPlatform.SavePatchVersion(FSettings.FConfigFileName, FState.FNewPatchVersion);
    }
    SaveReleaseSerial();
  } catch (...) {
    PromptAfterError(texts::kLogConfigNotWritten, TPrompt::Update);
    return;
  }
  ShowStatus(texts::kClientUpToDate);
  LaunchUpToDateClient();
}

void TUpdateSequence::PromptAfterError(const char16_t* what, TPrompt prompt) {
  FPlatform.WriteLog(what + CurrentErrorText());
  AskPrompt(prompt);
}

bool TUpdateSequence::WriteLaunchFiles(const std::u16string& clientLauncher) {
  const std::u16string& base = FSettings.FBaseDirectory;
  try {
    const std::u16string tempRoot = FPlatform.LongTempPath();
    FPlatform.RemoveEarlierLaunchFolders(tempRoot);
    FState.FTempPath = tempRoot + FPlatform.NewGuidText() + u"\\";
    FPlatform.ForceDirectories(FState.FTempPath);
    const std::u16string& temp = FState.FTempPath;
    FPlatform.WriteResource(payloads::kLECommonLibrary.Resource, temp + payloads::kLECommonLibrary.File);
    FPlatform.WriteResource(payloads::kLoaderDll.Resource, temp + payloads::kLoaderDll.File);
    FPlatform.WriteResource(payloads::kLocaleEmulator.Resource, temp + payloads::kLocaleEmulator.File);
    FPlatform.WriteResource(payloads::kLEProc.Resource, temp + payloads::kLEProc.File);
    if (!FPlatform.FileExists(clientLauncher)) {
      FPlatform.WriteResource(payloads::kClientLauncher.Resource, clientLauncher);
    }
    try {
      FPlatform.WriteResource(payloads::kClientProfile.Resource, base + payloads::kClientProfile.File);
    } catch (...) {
      // The client launcher is there; the profile it has serves as it is.
      FPlatform.WriteLog(texts::kLogClientProfileKept + CurrentErrorText());
    }
    FPlatform.WriteResource(payloads::kWebView2Loader.Resource, temp + payloads::kWebView2Loader.File);
    return true;
  } catch (...) {
    FPlatform.WriteLog(texts::kLogLaunchNotWritten + CurrentErrorText());
    return false;
  }
}

void TUpdateSequence::LaunchClient() {
  StopIfClosing();
  const std::u16string clientLauncher = FSettings.FBaseDirectory + payloads::kClientLauncher.File;
  if (!WriteLaunchFiles(clientLauncher)) {
    AskPrompt(TPrompt::Update);
    return;
  }
  // Both program paths are quoted: a path with blanks must never become a search.
  const std::u16string commandLine = FSettings.FInstallClient
                                         ? Quoted(clientLauncher) + texts::kClientLauncherSwitch
                                         : Quoted(FState.FTempPath + payloads::kLEProc.File) + u" " + Quoted(clientLauncher);
  StopIfClosing();
  FPlatform.ReleaseRunLock();
  std::u16string error;
  if (!FPlatform.RunProgram(commandLine, error)) {
    // Blocked, or a damaged payload: said, and the player may try again or close.
    FPlatform.WriteLog(texts::kLogClientNotStarted + error);
    AskPrompt(TPrompt::Update);
    return;
  }
  FDisplay.Close();
}

bool TUpdateSequence::FetchFile(const std::u16string& remoteFolder, const std::u16string& fileName,
                                const std::u16string& label, bool unpack, bool install) {
  const std::u16string& base = FSettings.FBaseDirectory;
  // With a release statement, an archive is read to at most its listed size and must be
  // the listed one; prerequisites stay outside the statement.
  const TReleaseFile* archive = install ? nullptr : ListedArchive(fileName);
  std::optional<TListedFile> listed;
  if (archive != nullptr) listed = TListedFile{archive->Name, archive->Size, archive->Sha256};
  TApply apply;
  if (unpack) apply = [this, &label](const std::u16string& path) { return Unpack(path, label); };
  const bool fetched = FetchAttempts(remoteFolder + fileName, base + fileName, fileName,
                                     texts::kDownloading + label + texts::kStageEnd, listed ? &*listed : nullptr,
                                     FPlatform.SignaturesRequired(), apply);
  if (fetched && install) {
    ShowStatus(texts::kInstalling + label + texts::kStageEnd);
    try {
      FPlatform.RunAndWait(InstallerCommandLine(base, fileName), Cancelled());
    } catch (...) {
      // Not installed (blocked, or its elevation refused): the step failed and [Pre]
      // stays for the next start.
      FPlatform.WriteLog(texts::kLogInstallerNotStarted + CurrentErrorText());
      return false;
    }
    FDisplay.ProcessMessages();
    StopIfClosing();
  }
  return fetched;
}

bool TUpdateSequence::FetchAttempts(const std::u16string& url, const std::u16string& localPath,
                                    const std::u16string& fileName, const std::u16string& message,
                                    const TListedFile* listed, bool signature, const TApply& apply) {
  bool fetched = false;
  // The file is here and checked, from an attempt whose apply failed: the next attempt
  // applies it again without fetching it anew.
  bool downloaded = false;
  for (int attempt = 0; attempt < kFetchAttempts && !fetched; ++attempt) {
    if (downloaded) {
      fetched = apply(localPath);
      continue;
    }
    // Each attempt is judged by its own reports, never by an earlier download's.
    FState.FLastDownloadStatus = TDownloadStatus::dsNULL;
    FState.FMessage = message;
    ShowStatus(FState.FMessage);
    FPlatform.DownloadUrlToFile(url, localPath,
                                [this](std::int32_t progress, std::int32_t total, TDownloadStatus status) {
                                  DownloadProgress(progress, total, status);
                                },
                                Cancelled(), listed != nullptr ? listed->Size : 0);
    FDisplay.ProcessMessages();
    StopIfClosing();
    if (FState.FLastDownloadStatus != TDownloadStatus::dsEnddownloaddata) {
      FPlatform.WriteLog(texts::kLogDownloadStatus + IntToText(static_cast<int>(FState.FLastDownloadStatus)));
      continue;
    }
    if (!FPlatform.FileExists(localPath)) continue;
    if ((listed != nullptr && !MatchesListing(localPath, listed->Size, listed->Sha256)) ||
        (signature && !SignatureCorrect(url, fileName, localPath))) {
      // Nothing of a file that is not the operator's is unpacked or run.
      FPlatform.WriteLog(texts::kLogSignatureNotCorrect + fileName);
      FPlatform.RemoveFile(localPath);
      continue;
    }
    downloaded = static_cast<bool>(apply);
    fetched = !apply || apply(localPath);
  }
  // After the last failed attempt, nothing of the file or of its signature stays behind.
  if (!fetched) {
    if (downloaded) FPlatform.RemoveFile(localPath);
    FPlatform.DiscardPartialDownload(localPath);
    if (signature) FPlatform.DiscardPartialDownload(localPath + kSignatureFileSuffix);
  }
  return fetched;
}

bool TUpdateSequence::Unpack(const std::u16string& archive, const std::u16string& label) {
  ShowStatus(texts::kDecompressing + label + texts::kStageEnd);
  try {
    FPlatform.ExtractZip(archive, FSettings.FBaseDirectory, Cancelled());
  } catch (...) {
    // A cancelled unpack applied nothing; the archive goes too, the window is going.
    if (FDisplay.Closing()) {
      FPlatform.RemoveFile(archive);
      StopIfClosing();
    }
    // Undone whole (a file held open by another program past the retries, a damaged
    // archive, a full disk): the client folder is as it was, the attempt failed.
    FPlatform.WriteLog(CurrentErrorText());
    return false;
  }
  // Applied whole: the archive goes, even when the window closed during the move.
  FPlatform.RemoveFile(archive);
  StopIfClosing();
  return true;
}

bool TUpdateSequence::SignatureCorrect(const std::u16string& url, const std::u16string& fileName,
                                       const std::u16string& localPath) {
  if (!FPlatform.SignaturesRequired()) return true;
  const std::u16string signaturePath = localPath + kSignatureFileSuffix;
  bool arrived = false;
  FPlatform.DownloadUrlToFile(url + kSignatureFileSuffix, signaturePath,
                              [&arrived](std::int32_t, std::int32_t, TDownloadStatus status) {
                                arrived = status == TDownloadStatus::dsEnddownloaddata;
                              },
                              Cancelled());
  if (FDisplay.Closing()) {
    FPlatform.RemoveFile(signaturePath);
    FPlatform.RemoveFile(localPath);
    StopIfClosing();
  }
  const bool correct = arrived && FPlatform.FileExists(signaturePath) &&
                       FPlatform.SignatureCorrect(localPath, fileName, signaturePath);
  FPlatform.RemoveFile(signaturePath);
  return correct;
}

void TUpdateSequence::DownloadProgress(std::int32_t ulProgress, std::int32_t ulProgressMax,
                                       TDownloadStatus ulStatusCode) {
  FState.FLastDownloadStatus = ulStatusCode;
  // A stop raised here cancels the transfer; the downloader passes it on once it ended.
  ShowStatus(ProgressText(FState.FMessage, ulProgress, ulProgressMax));
}

std::u16string TUpdateSequence::ProgressText(const std::u16string& message, std::int32_t progress,
                                             std::int32_t total) {
  // A total the server did not announce gives no percentage, only the stage text.
  if (total <= 0) return message;
  const std::int32_t shown = progress < total ? progress : total;
  // Floating point, so no 32-bit value overflows; nearbyint rounds halves to even.
  double percent = std::nearbyint(static_cast<double>(shown) * 100.0 / static_cast<double>(total));
  if (percent < 0) percent = 0;
  return message + u" " + IntToText(static_cast<long long>(percent)) + u"%";
}

std::u16string TUpdateSequence::InstallerCommandLine(const std::u16string& baseDirectory,
                                                     const std::u16string& fileName) {
  const auto dot = fileName.find_last_of(u'.');
  const std::u16string stem = dot == std::u16string::npos ? fileName : fileName.substr(0, dot);
  return Quoted(baseDirectory + stem + u".exe") + texts::kInstallerSwitches;
}

void TUpdateSequence::ImgYesClick() {
  RunEvent([this] {
    const TPrompt prompt = FState.FPrompt;
    FState.FPrompt = TPrompt::None;
    if (prompt == TPrompt::Prerequisites) {
      // The update goes on without the prerequisites: the prompt gives way to the
      // indicator again, so No cannot close the window in the middle of the update.
      FDisplay.ShowPrompt(false, texts::kChecking);
      UpdateClient();
    } else if (prompt == TPrompt::Update) {
      LaunchClient();
    }
  });
}

void TUpdateSequence::ImgNoClick() { FDisplay.Close(); }

}  // namespace cvl
