// The start-up sequence's platform on Windows: downloads through the URL moniker, the
// ZIP extractor, processes, the patch tool on the window's console runner, the server
// query over WinHTTP, the registry, the configuration file's edits, the log and the
// program's own resources.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/update/UpdatePlatform.h"
#include "core/signing/UpdateSignatures.h"

namespace cvl {

class TDosCommand;
class TRunLock;

class TWin32UpdatePlatform final : public IUpdatePlatform {
 public:
  // cmdPatch is the window's runner for the patch tool; its OnTerminated is the window's.
  // `signatures` checks downloads when the launcher carries update keys.
  // `runLock`, when given, is the run's lock, let go just before the client starts.
  // A new version of the launcher is started with `successorParameters` and must show a
  // window of class `launcherWindowClass`.
  TWin32UpdatePlatform(TDosCommand& cmdPatch, IUpdateSignatures& signatures, TRunLock* runLock = nullptr,
                       const wchar_t* launcherWindowClass = nullptr, std::u16string successorParameters = {})
      : FCmdPatch(cmdPatch),
        FSignatures(signatures),
        FRunLock(runLock),
        FLauncherWindowClass(launcherWindowClass),
        FSuccessorParameters(std::move(successorParameters)) {}

  void DiscardPartialDownload(const std::u16string& destination) override;
  void DownloadUrlToFile(const std::u16string& url, const std::u16string& destination,
                         const TProgress& progress, const TCancelled& cancelled, std::uint64_t maxBytes) override;
  std::optional<TFileDigest> FileDigest(const std::u16string& path) override;
  std::optional<std::string> FetchText(const std::u16string& url, std::size_t maxBytes,
                                       const TCancelled& cancelled) override;
  std::int64_t UtcNow() override;
  void SaveReleaseSerial(const std::u16string& configFile, std::int64_t serial) override;
  void SaveBadLauncherVersion(const std::u16string& configFile, const std::u16string& version) override;
  bool TextSignatureCorrect(std::string_view text, std::string_view name, std::string_view signature) override;
  std::u16string LauncherPath() override;
  std::optional<TFileVersion> LauncherVersion() override;
  bool InstallLauncher(const std::u16string& newLauncher, std::u16string& error) override;
  bool StartInstalledLauncher(std::u16string& error) override;
  void RestoreLauncher() override;
  void AcquireRunLock() override;
  void RemoveSetAsideLauncher() override;
  bool FileExists(const std::u16string& path) override;
  void RemoveFile(const std::u16string& path) override;
  void ExtractZip(const std::u16string& archive, const std::u16string& directory,
                  const TCancelled& cancelled) override;
  void RunAndWait(const std::u16string& commandLine, const TCancelled& cancelled) override;
  void RecoverInterruptedUnpack(const std::u16string& directory) override;
  std::optional<std::string> ReadFileBytes(const std::u16string& path, std::uint64_t maxBytes) override;
  std::vector<TManifestFile> FilesToFetchWhole(const std::u16string& archive, const std::u16string& directory,
                                               const TCancelled& cancelled) override;
  void ApplyDeltaArchive(const std::u16string& archive, const std::u16string& directory,
                         const TCancelled& cancelled) override;
  std::vector<TManifestFile> DamagedFiles(const TReleaseManifest& manifest, const std::u16string& directory,
                                          const TBytesProgress& progress, const TCancelled& cancelled) override;
  void PlaceStoreObjects(const std::vector<TManifestFile>& files, const std::u16string& directory,
                         const TCancelled& cancelled) override;
  void RemoveStoreObjects(const std::u16string& directory) override;
  bool RunProgram(const std::u16string& commandLine, std::u16string& error) override;
  void StartPatchTool(const std::u16string& applicationPath, const std::u16string& commandLine,
                      const std::u16string& currentDirectory) override;
  void ChangeCurrentDirectory(const std::u16string& directory) override;
  int QueryServerInfo(TConnectInfo& info, std::u16string& baseServerAdr, const TCancelled& cancelled) override;
  bool WebView2Installed() override;
  void ErasePreSection(const std::u16string& configFile) override;
  void SavePatchVersion(const std::u16string& configFile, std::int32_t level) override;
  void ClearLanguageUpdateFlag(const std::u16string& configFile) override;
  bool SignaturesRequired() override;
  bool SignatureCorrect(const std::u16string& filePath, const std::u16string& fileName,
                        const std::u16string& signaturePath) override;
  void WriteLog(const std::u16string& line) override;
  void WriteResource(const std::u16string& resourceName, const std::u16string& path) override;
  std::u16string LongTempPath() override;
  std::u16string NewGuidText() override;
  void ForceDirectories(const std::u16string& path) override;
  void RemoveEarlierLaunchFolders(const std::u16string& tempPath) override;
  void ReleaseRunLock() override;

 private:
  TDosCommand& FCmdPatch;
  IUpdateSignatures& FSignatures;
  TRunLock* FRunLock;
  const wchar_t* FLauncherWindowClass;
  const std::u16string FSuccessorParameters;
  // The signed message's digest of each file, taken as it downloaded, so that checking
  // its signature does not read it again.
  // By destination: the name the digest was taken under (the destination's own), and it.
  std::map<std::u16string, std::pair<std::u16string, TSha256Digest>> FDigests;
  // What the last look at a delta archive found of the client's files, for its apply.
  std::optional<TDeltaPlan> FDeltaPlan;
};

}  // namespace cvl
