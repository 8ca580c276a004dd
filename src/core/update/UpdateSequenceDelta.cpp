// The start-up sequence's steps that take files from the content store (a launcher with
// update keys only): numbered patches through their delta archives, and the repair of
// the client folder against the level's manifest.
#include <algorithm>

#include "core/archive/UnpackStaging.h"
#include "core/base/Exception.h"
#include "core/crypto/Sha256Text.h"
#include "core/delta/ContentStore.h"
#include "core/delta/DeltaApply.h"
#include "core/text/Text.h"
#include "core/update/LauncherTexts.h"
#include "core/update/StatusDisplay.h"
#include "core/update/UpdatePlatform.h"
#include "core/update/UpdateSequence.h"

namespace cvl {
namespace {

// Parts per thousand, so that sizes past 32 bits give a percentage too.
constexpr std::int32_t kShares = 1000;

std::int32_t Share(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  const double share = static_cast<double>(std::min(done, total)) * kShares / static_cast<double>(total);
  return static_cast<std::int32_t>(share);
}

}  // namespace

bool TUpdateSequence::FetchDeltaArchive(const std::u16string& remoteFolder, const TListedFile& delta,
                                        const std::u16string& label) {
  const std::u16string fileName = Utf8ToUtf16(delta.Name);
  // The statement's hash stands in for a signature: a delta archive has none.
  return FetchAttempts(remoteFolder + fileName, FSettings.FBaseDirectory + fileName, fileName,
                       texts::kDownloading + label + texts::kStageEnd, &delta, false,
                       [this, &label](const std::u16string& path) { return ApplyDelta(path, label); });
}

bool TUpdateSequence::ApplyDelta(const std::u16string& archive, const std::u16string& label) {
  const std::u16string& base = FSettings.FBaseDirectory;
  const std::u16string decompressing = texts::kDecompressing + label + texts::kStageEnd;
  try {
    ShowStatus(decompressing);
    const std::vector<TManifestFile> whole = FPlatform.FilesToFetchWhole(archive, base, Cancelled());
    StopIfClosing();
    const std::u16string missing = FetchStoreObjects(whole, FState.FMessage);
    if (!missing.empty()) {
      FPlatform.RemoveStoreObjects(base);
      FPlatform.WriteLog(missing);
      return false;
    }
    ShowStatus(decompressing);
    FPlatform.ApplyDeltaArchive(archive, base, Cancelled());
  } catch (...) {
    // Nothing of it applied: the objects go, to be fetched again by the next attempt;
    // when the window is closing, the archive goes too.
    FPlatform.RemoveStoreObjects(base);
    if (FDisplay.Closing()) {
      FPlatform.RemoveFile(archive);
      StopIfClosing();
    }
    // A wrong store object, a damaged archive, a file held open past the retries, a full
    // disk: the client folder is as it was, the attempt failed.
    FPlatform.WriteLog(CurrentErrorText());
    return false;
  }
  // Applied whole: the archive and the objects go, even when the window closed during
  // the move.
  FPlatform.RemoveStoreObjects(base);
  FPlatform.RemoveFile(archive);
  StopIfClosing();
  return true;
}

std::u16string TUpdateSequence::FetchStoreObjects(const std::vector<TManifestFile>& files,
                                                  const std::u16string& message) {
  if (files.empty()) return {};
  const std::u16string& base = FSettings.FBaseDirectory;
  FPlatform.ForceDirectories(JoinPath(base, kStoreObjectsFolder));
  std::uint64_t total = 0;
  for (const TManifestFile& file : files) total += file.Size;
  std::uint64_t done = 0;
  for (const TManifestFile& file : files) {
    const std::u16string url = FState.FBaseServerAdr + u"/" + Utf8ToUtf16(StoreObjectPath(file.Sha256));
    const std::u16string local = StoreObjectFile(base, file.Sha256);
    FState.FLastDownloadStatus = TDownloadStatus::dsNULL;
    ShowStatus(ProgressText(message, Share(done, total), total == 0 ? 0 : kShares));
    // The progress is of the objects' file sizes: an object's share of its own file's.
    FPlatform.DownloadUrlToFile(
        url, local,
        [&](std::int32_t progress, std::int32_t max, TDownloadStatus status) {
          FState.FLastDownloadStatus = status;
          const double part = max > 0 ? std::min(1.0, static_cast<double>(progress) / max) : 0.0;
          const auto now = done + static_cast<std::uint64_t>(part * static_cast<double>(file.Size));
          ShowStatus(ProgressText(message, Share(now, total), total == 0 ? 0 : kShares));
        },
        Cancelled(), StoreObjectBound(file.Size));
    FDisplay.ProcessMessages();
    StopIfClosing();
    if (FState.FLastDownloadStatus != TDownloadStatus::dsEnddownloaddata || !FPlatform.FileExists(local)) {
      FPlatform.DiscardPartialDownload(local);
      return texts::kLogStoreObjectNotFetched + Utf8ToUtf16(file.Path) + u" (" +
             Utf8ToUtf16(StoreObjectPath(file.Sha256)) + u")";
    }
    done += file.Size;
  }
  return {};
}

void TUpdateSequence::LaunchUpToDateClient() {
  if (FSettings.FRepair && !RepairClient()) {
    AskPrompt(TPrompt::Update);
    return;
  }
  LaunchClient();
}

bool TUpdateSequence::RepairClient() {
  if (!FPlatform.SignaturesRequired()) {
    FPlatform.WriteLog(texts::kLogRepairNoKeys);
    return true;
  }
  if (!FState.FStatement || !FState.FStatement->Manifest) {
    FPlatform.WriteLog(texts::kLogRepairNoManifest);
    return true;
  }
  const std::u16string& base = FSettings.FBaseDirectory;
  ShowStatus(texts::kCheckingFiles);
  const std::optional<TReleaseManifest> manifest = FetchManifest(*FState.FStatement->Manifest);
  if (!manifest) return false;
  std::vector<TManifestFile> damaged;
  try {
    damaged = FPlatform.DamagedFiles(
        *manifest, base,
        [this](std::uint64_t done, std::uint64_t total) {
          // Shown without the stop a close raises: the check itself is stopped by it.
          FDisplay.SetStatusText(ProgressText(texts::kCheckingFiles, Share(done, total), total == 0 ? 0 : kShares));
        },
        Cancelled());
  } catch (...) {
    StopIfClosing();
    FPlatform.WriteLog(texts::kLogRepairFailed + CurrentErrorText());
    return false;
  }
  StopIfClosing();
  FPlatform.WriteLog(texts::kLogRepairDamaged + IntToText(static_cast<long long>(damaged.size())));
  if (damaged.empty()) return true;

  const std::u16string message =
      texts::kRepairing + IntToText(static_cast<long long>(damaged.size())) + texts::kRepairingFiles;
  std::u16string reason;
  for (int attempt = 0; attempt < kFetchAttempts; ++attempt) {
    try {
      ShowStatus(message);
      reason = FetchStoreObjects(damaged, message);
      if (reason.empty()) {
        ShowStatus(message);
        FPlatform.PlaceStoreObjects(damaged, base, Cancelled());
        FPlatform.RemoveStoreObjects(base);
        FPlatform.WriteLog(texts::kLogRepairDone + IntToText(static_cast<long long>(damaged.size())));
        StopIfClosing();
        return true;
      }
    } catch (...) {
      if (FDisplay.Closing()) {
        FPlatform.RemoveStoreObjects(base);
        StopIfClosing();
      }
      reason = CurrentErrorText();
    }
    // Nothing of this attempt was placed: its objects are fetched again by the next.
    FPlatform.RemoveStoreObjects(base);
    FPlatform.WriteLog(reason);
  }
  FPlatform.WriteLog(texts::kLogRepairFailed + reason);
  return false;
}

std::optional<TReleaseManifest> TUpdateSequence::FetchManifest(const TListedFile& listed) {
  const std::u16string& base = FSettings.FBaseDirectory;
  const std::u16string name = Utf8ToUtf16(listed.Name);
  const std::u16string fileName = name.substr(name.find_last_of(u'/') + 1);
  // Kept in the objects folder while it is read: the recovery removes it with the rest.
  const std::u16string local = JoinPath(JoinPath(base, kStoreObjectsFolder), fileName);
  std::optional<std::string> text;
  try {
    FPlatform.ForceDirectories(JoinPath(base, kStoreObjectsFolder));
    if (FetchAttempts(FState.FBaseServerAdr + u"/" + name, local, fileName, texts::kCheckingFiles, &listed, false, {})) {
      text = FPlatform.ReadFileBytes(local, listed.Size);
    }
  } catch (...) {
    FPlatform.RemoveStoreObjects(base);
    StopIfClosing();
    FPlatform.WriteLog(CurrentErrorText());
  }
  FPlatform.RemoveStoreObjects(base);
  if (!text) {
    FPlatform.WriteLog(std::u16string(texts::kLogRepairFailed) + u"the manifest " + name + u" could not be fetched");
    return std::nullopt;
  }
  try {
    TReleaseManifest manifest = ParseLevelManifest(*text);
    if (manifest.Level != FState.FStatement->PatchVersion) {
      throw EManifestError(u"it is of level " + IntToText(manifest.Level) + u", not of level " +
                           IntToText(FState.FStatement->PatchVersion));
    }
    return manifest;
  } catch (const EManifestError& error) {
    FPlatform.WriteLog(std::u16string(texts::kLogRepairFailed) + u"the manifest " + name + u" is not correct: " + error.Message());
    return std::nullopt;
  }
}

}  // namespace cvl
