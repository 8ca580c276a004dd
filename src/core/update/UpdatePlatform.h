// What the start-up sequence asks of the platform, besides the status window. The
// Windows layer implements it for real; native tests fake it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/EcdsaP256.h"
#include "core/delta/DeltaApply.h"
#include "core/release/LevelManifest.h"
#include "core/release/ReleaseStatement.h"
#include "core/update/ConnectInfo.h"
#include "core/update/DownloadStatus.h"

namespace cvl {

class IUpdatePlatform {
 public:
  // Progress of one download: bytes so far, announced total (0 when unknown), status.
  using TProgress = std::function<void(std::int32_t, std::int32_t, TDownloadStatus)>;
  // Asked again and again while a long step waits: true when the run is to stop (the
  // window is closing). The step then ends as soon as it can and leaves nothing half done.
  using TCancelled = std::function<bool()>;

  virtual ~IUpdatePlatform() = default;

  // Downloads and files. A download returns when the transfer has ended: completed,
  // failed, silent for too long, or cancelled (its partial file removed). A failed or
  // silent transfer may keep what arrived, so that the next download of the same
  // destination only fetches the rest. With `maxBytes` (not 0) a file longer than that
  // is no download: the transfer ends there as a failed one and keeps nothing.
  virtual void DownloadUrlToFile(const std::u16string& url, const std::u16string& destination,
                                 const TProgress& progress, const TCancelled& cancelled,
                                 std::uint64_t maxBytes = 0) = 0;
  // The length and SHA-256 of a file; nullopt when it cannot be read.
  struct TFileDigest {
    std::uint64_t Size = 0;
    TSha256Digest Sha256{};
  };
  virtual std::optional<TFileDigest> FileDigest(const std::u16string& path) = 0;
  // Drops what unfinished downloads of the destination kept, once no attempt follows.
  virtual void DiscardPartialDownload(const std::u16string& destination) = 0;
  virtual bool FileExists(const std::u16string& path) = 0;
  virtual void RemoveFile(const std::u16string& path) = 0;  // a failed delete is ignored
  // Unpacks a ZIP archive into a folder, whole or not at all; raises on failure, and when
  // cancelled before the archive is in place (nothing of it applied then).
  virtual void ExtractZip(const std::u16string& archive, const std::u16string& directory,
                          const TCancelled& cancelled) = 0;
  // Finishes or undoes what an unpack into the folder left when its process died, and
  // removes its leftovers, the kept parts of unfinished downloads and the folder of store
  // objects; never raises.
  virtual void RecoverInterruptedUnpack(const std::u16string& directory) = 0;
  // A file's bytes; nullopt when it cannot be read or holds more than `maxBytes`.
  virtual std::optional<std::string> ReadFileBytes(const std::u16string& path, std::uint64_t maxBytes) = 0;

  // Delta archives and the content store (core/delta/DeltaApply.h). Each runs like
  // ExtractZip: the window's messages go on meanwhile, a failure raises, and a close
  // stops it (raising) before anything of it is in place.
  // The files of a delta archive that must come whole from the store.
  virtual std::vector<TManifestFile> FilesToFetchWhole(const std::u16string& archive, const std::u16string& directory,
                                                       const TCancelled& cancelled) = 0;
  // Applies a delta archive to the folder, whole or not at all, taking the files it cannot
  // build from their store objects (StoreObjectFile).
  virtual void ApplyDeltaArchive(const std::u16string& archive, const std::u16string& directory,
                                 const TCancelled& cancelled) = 0;
  // The files of the manifest the folder does not hold as listed. `progress` hears the
  // bytes checked so far and in all, on the caller's thread; it must not raise.
  virtual std::vector<TManifestFile> DamagedFiles(const TReleaseManifest& manifest, const std::u16string& directory,
                                                  const TBytesProgress& progress, const TCancelled& cancelled) = 0;
  // Puts the store objects of the files into place, whole or not at all.
  virtual void PlaceStoreObjects(const std::vector<TManifestFile>& files, const std::u16string& directory,
                                 const TCancelled& cancelled) = 0;
  // Removes the folder of store objects in the client folder with what it holds; never
  // raises.
  virtual void RemoveStoreObjects(const std::u16string& directory) = 0;

  // Processes. RunAndWait raises when the program cannot be started (a program that asks
  // for administrator rights is started through the system's elevation prompt, and a
  // refused prompt is such a failure); when cancelled it stops waiting and returns,
  // leaving the program to finish by itself. RunProgram starts without waiting; false,
  // with the system's reason in `error`, when the program cannot be started.
  virtual void RunAndWait(const std::u16string& commandLine, const TCancelled& cancelled) = 0;
  virtual bool RunProgram(const std::u16string& commandLine, std::u16string& error) = 0;
  // Starts the patch tool on the console runner; raises when it cannot be started. Its
  // end is reported later, on the main thread, to TUpdateSequence::cmdPatchTerminated.
  virtual void StartPatchTool(const std::u16string& applicationPath, const std::u16string& commandLine,
                              const std::u16string& currentDirectory) = 0;
  virtual void ChangeCurrentDirectory(const std::u16string& directory) = 0;

  // The server and the machine.
  // The server query: sets baseServerAdr, fills `info`; 1 or -1 (also when cancelled).
  virtual int QueryServerInfo(TConnectInfo& info, std::u16string& baseServerAdr, const TCancelled& cancelled) = 0;
  // A small text of the server (GET, the query's time-outs and headers): its bytes, or
  // nullopt for no answer, a status other than 200, or more than `maxBytes`.
  virtual std::optional<std::string> FetchText(const std::u16string& url, std::size_t maxBytes,
                                               const TCancelled& cancelled) = 0;
  // The time now, UTC seconds since 1970.
  virtual std::int64_t UtcNow() = 0;
  virtual bool WebView2Installed() = 0;

  // The configuration file's in-place edits; each raises "Unable to write to %s".
  virtual void ErasePreSection(const std::u16string& configFile) = 0;
  virtual void SavePatchVersion(const std::u16string& configFile, std::int32_t level) = 0;
  virtual void ClearLanguageUpdateFlag(const std::u16string& configFile) = 0;
  virtual void SaveReleaseSerial(const std::u16string& configFile, std::int64_t serial) = 0;
  virtual void SaveBadLauncherVersion(const std::u16string& configFile, const std::u16string& version) = 0;

  // Signed updates: whether this launcher carries update keys (then every downloaded
  // file must come with its detached signature), and the check of a downloaded file
  // against the signature downloaded beside it; false for an unreadable or wrong one.
  virtual bool SignaturesRequired() = 0;
  virtual bool SignatureCorrect(const std::u16string& filePath, const std::u16string& fileName,
                                const std::u16string& signaturePath) = 0;
  // The same for bytes in memory signed under `name`, with the signature's bytes.
  virtual bool TextSignatureCorrect(std::string_view text, std::string_view name, std::string_view signature) = 0;

  // The launcher itself, for updating it: its file, and the file version of its version
  // resource (nullopt when it has none).
  virtual std::u16string LauncherPath() = 0;
  virtual std::optional<TFileVersion> LauncherVersion() = 0;
  // Puts the file at `newLauncher` in the running launcher's place (the running one is
  // set aside beside it, as its name + ".old"); false, with the reason, when it cannot,
  // and then everything is as it was.
  virtual bool InstallLauncher(const std::u16string& newLauncher, std::u16string& error) = 0;
  // Starts the launcher now in place with this run's parameters and the successor switch,
  // and waits (about 30 s at the most) for its window to show: true then. False, with
  // the reason, when it did not start or ended or stayed without a window (then it is
  // stopped).
  virtual bool StartInstalledLauncher(std::u16string& error) = 0;
  // Puts the launcher set aside back in its place, and removes the one that failed.
  virtual void RestoreLauncher() = 0;
  // Takes the run's lock again after ReleaseRunLock, waiting a bounded time.
  virtual void AcquireRunLock() = 0;
  // Removes the launcher an earlier update set aside, once nothing runs it; never raises.
  virtual void RemoveSetAsideLauncher() = 0;

  // The log beside the executable. Never raises: a line that cannot be written is lost,
  // the run goes on.
  virtual void WriteLog(const std::u16string& line) = 0;

  // The launch: resources written to disk, the per-launch temporary folder.
  virtual void WriteResource(const std::u16string& resourceName, const std::u16string& path) = 0;
  virtual std::u16string LongTempPath() = 0;  // ends in a backslash, or empty
  virtual std::u16string NewGuidText() = 0;   // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
  virtual void ForceDirectories(const std::u16string& path) = 0;
  // Removes the folders earlier launches left in the temporary folder `tempPath` that no
  // program uses any more; never raises.
  virtual void RemoveEarlierLaunchFolders(const std::u16string& tempPath) = 0;
  // The run is over but for the start of the client launcher: another copy of the
  // launcher may run from now on (the client launcher may start one at once).
  virtual void ReleaseRunLock() = 0;
};

}  // namespace cvl
