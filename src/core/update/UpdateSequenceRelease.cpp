// The start-up sequence's steps that only a launcher with update keys takes: the signed
// statement of the release, the archives it lists, and the launcher's own update.
#include <algorithm>

#include "core/base/Exception.h"
#include "core/signing/UpdateSignature.h"
#include "core/text/Text.h"
#include "core/update/LauncherTexts.h"
#include "core/update/ServerInfo.h"
#include "core/update/StatusDisplay.h"
#include "core/update/UpdatePlatform.h"
#include "core/update/UpdateSequence.h"

namespace cvl {

// Writes the reason after the fixed log text and returns false, so each refusal in
// AcceptReleaseStatement is one return statement.
bool TUpdateSequence::RefuseStatement(const std::u16string& reason) {
  FPlatform.WriteLog(texts::kLogReleaseStatementNotCorrect + reason);
  return false;
}

// The steps run in a fixed order: fetch the text, fetch its signature from the same address with
// the suffix, check the signature, parse, weigh the statement against the clock, the saved serial
// and the server's patch version, store it, then require every archive to fetch to be listed.
// StopIfClosing runs after each fetch, before its result is used.
bool TUpdateSequence::AcceptReleaseStatement() {
  // From the server the info came from (the [User] address when the file names one).
  const std::u16string url = FState.FBaseServerAdr + kReleaseStatementPath;
  const std::optional<std::string> text = FPlatform.FetchText(url, kMaxReleaseStatementSize, Cancelled());
  StopIfClosing();
  if (!text) return RefuseStatement(u"it could not be fetched (none, or larger than 1 MiB)");
  const std::optional<std::string> signature =
      FPlatform.FetchText(url + kSignatureFileSuffix, kMaxSignatureFileSize, Cancelled());
  StopIfClosing();
  if (!signature) return RefuseStatement(u"its signature could not be fetched");
  // The signature is checked over the raw fetched text, so the parser only ever sees bytes that
  // passed the check.
  if (!FPlatform.TextSignatureCorrect(*text, kReleaseStatementName, *signature)) {
    return RefuseStatement(u"its signature is not one of the launcher's keys");
  }
  TReleaseStatement statement;
  try {
    statement = ParseReleaseStatement(*text);
  } catch (const EReleaseStatement& error) {
    return RefuseStatement(error.Message());
  }
  // An empty text means accepted; any other text is the reason for refusing, which goes to the
  // log.
  const std::u16string refusal = ReleaseStatementRefusal(statement, FPlatform.UtcNow(), FSettings.FReleaseSerial,
                                                         FState.FConnectInfo.PatchVersion);
  if (!refusal.empty()) return RefuseStatement(refusal);
  // Stored before the loop because ListedArchive reads FState.FStatement; it is reset again when
  // an archive is missing, so a refused statement is not kept for the later steps.
  FState.FStatement = std::move(statement);
  // An archive it does not list is not fetched at all: refused before anything is.
  for (const std::u16string& archive : ArchivesToFetch()) {
    if (ListedArchive(archive) == nullptr) {
      FState.FStatement.reset();
      return RefuseStatement(u"it does not list " + archive);
    }
  }
  return true;
}

// Numbered patch archives come first, one for each version after the client's up to the server's,
// and only when PatchFolderUrl() holds; the language archive follows when asked for. With client 5
// and server 7 that gives the prefix with 6, then with 7; with client 7 and server 7 it gives
// none.
std::vector<std::u16string> TUpdateSequence::ArchivesToFetch() const {
  std::vector<std::u16string> names;
  const std::int32_t server = FState.FConnectInfo.PatchVersion;
  if (PatchFolderUrl()) {
    // Counting in 64 bits keeps one past the client's version representable next to the 32-bit
    // server version.
    for (std::int64_t n = static_cast<std::int64_t>(FSettings.FClientActualPatchVersion) + 1; n <= server; ++n) {
      names.push_back(texts::kPatchFilePrefix + IntToText(n) + texts::kPatchFileExtension);
    }
  }
  if (FSettings.FUpdateClientLanguage) {
    names.push_back(FSettings.FEnglishClient ? texts::kEnglishPatchFile : texts::kKoreanPatchFile);
  }
  return names;
}

// Null when no statement is held or it has no entry for the name; names are matched in UTF-8.
const TReleaseFile* TUpdateSequence::ListedArchive(const std::u16string& fileName) const {
  return FState.FStatement ? FState.FStatement->FindPatch(Utf16ToUtf8(fileName)) : nullptr;
}

// False when no digest can be taken; both the size and the SHA-256 must equal the listed ones.
bool TUpdateSequence::MatchesListing(const std::u16string& path, std::uint64_t size, const TSha256Digest& sha256) {
  const auto digest = FPlatform.FileDigest(path);
  return digest && digest->Size == size && digest->Sha256 == sha256;
}

// Writes only when a statement is held and its serial differs from the saved one, so an unchanged
// serial costs no configuration write.
void TUpdateSequence::SaveReleaseSerial() {
  if (!FState.FStatement || FState.FStatement->Serial == FSettings.FReleaseSerial) return;
  FPlatform.SaveReleaseSerial(FSettings.FConfigFileName, FState.FStatement->Serial);
}

// True only when the new launcher was installed and started and this one's display was closed;
// false means this launcher goes on. If the start fails, the version is recorded as bad so that
// the check below skips it on later runs.
bool TUpdateSequence::UpdateLauncher() {
  if (!FState.FStatement || !FState.FStatement->Launcher) return false;
  const TLauncherRelease& release = *FState.FStatement->Launcher;
  const std::optional<TFileVersion> own = FPlatform.LauncherVersion();
  // Never a downgrade, and a version that once did not come up waits for another.
  if (!own || !(release.Version > *own)) return false;
  const std::u16string version = Utf8ToUtf16(FileVersionText(release.Version));
  if (version == FSettings.FBadLauncherVersion) return false;

  // The download goes beside the running launcher, its path with ".new" appended.
  const std::u16string newLauncher = FPlatform.LauncherPath() + u".new";
  if (!FetchLauncher(release, newLauncher)) return false;
  FPlatform.WriteLog(texts::kLogLauncherUpdate + version);
  std::u16string error;
  if (!FPlatform.InstallLauncher(newLauncher, error)) {
    // A locked or unwritable file: this launcher goes on as it is.
    FPlatform.RemoveFile(newLauncher);
    FPlatform.WriteLog(texts::kLogLauncherNotReplaced + error);
    return false;
  }
  // The run is the new launcher's from here: it takes the lock once this one lets go.
  FPlatform.ReleaseRunLock();
  if (FPlatform.StartInstalledLauncher(error)) {
    FDisplay.Close();
    return true;
  }
  // The installation is undone and the run lock taken back, because this launcher carries the run
  // on.
  FPlatform.RestoreLauncher();
  FPlatform.AcquireRunLock();
  FPlatform.WriteLog(texts::kLogLauncherNotStarted + error);
  // A configuration that cannot be written is only logged; the run goes on, and the same version
  // may then be tried again on a later run.
  try {
    FPlatform.SaveBadLauncherVersion(FSettings.FConfigFileName, version);
  } catch (...) {
    FPlatform.WriteLog(texts::kLogConfigNotWritten + CurrentErrorText());
  }
  StopIfClosing();
  return false;
}

// The listed name is split at its last '/', the folder keeping its slash: "bin/l.exe" gives the
// server address with "/bin/" and "l.exe"; a name with no slash gives the address with "/". A
// failed or missing download is tried again, up to kFetchAttempts tries; a complete file that
// fails the checks ends the fetch at once.
bool TUpdateSequence::FetchLauncher(const TLauncherRelease& release, const std::u16string& localPath) {
  const std::string& path = release.File.Name;
  const std::size_t slash = path.rfind('/');
  const std::u16string folder = FState.FBaseServerAdr + u"/" + Utf8ToUtf16(slash == std::string::npos ? "" : path.substr(0, slash + 1));
  const std::u16string fileName = Utf8ToUtf16(slash == std::string::npos ? path : path.substr(slash + 1));
  for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
    // Reset before each try, so the check after the download sees only this try's status.
    FState.FLastDownloadStatus = TDownloadStatus::dsNULL;
    FState.FMessage = texts::kDownloading + std::u16string(texts::kLabelLauncher) + texts::kStageEnd;
    ShowStatus(FState.FMessage);
    FPlatform.DownloadUrlToFile(folder + fileName, localPath,
                                [this](std::int32_t progress, std::int32_t total, TDownloadStatus status) {
                                  DownloadProgress(progress, total, status);
                                },
                                Cancelled(), release.File.Size);
    // Lets pending display messages run before the closing check.
    FDisplay.ProcessMessages();
    StopIfClosing();
    if (FState.FLastDownloadStatus != TDownloadStatus::dsEnddownloaddata || !FPlatform.FileExists(localPath)) {
      FPlatform.WriteLog(texts::kLogDownloadStatus + IntToText(static_cast<int>(FState.FLastDownloadStatus)));
      continue;
    }
    // Both the listed size and digest and the signature fetched from the same folder must hold.
    if (MatchesListing(localPath, release.File) && SignatureCorrect(folder + fileName, fileName, localPath)) return true;
    // Not the operator's launcher: deleted, and the run goes on as if none were offered.
    FPlatform.WriteLog(texts::kLogSignatureNotCorrect + fileName);
    FPlatform.RemoveFile(localPath);
    return false;
  }
  // Reached only when every try failed to download; what is left of the launcher and its signature
  // is discarded.
  FPlatform.DiscardPartialDownload(localPath);
  FPlatform.DiscardPartialDownload(localPath + kSignatureFileSuffix);
  return false;
}

}  // namespace cvl
