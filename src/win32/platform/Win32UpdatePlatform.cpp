#include "win32/platform/Win32UpdatePlatform.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/Exception.h"
#include "core/base/SystemErrors.h"
#include "core/text/Text.h"
#include "core/signing/UpdateSignature.h"
#include "core/archive/UnpackStaging.h"
#include "core/archive/ZipExtract.h"
#include "core/archive/ZipFiles.h"
#include "core/delta/DeltaApply.h"
#include "win32/base/MessagePump.h"
#include "win32/base/ScopedHandle.h"
#include "win32/base/SystemError.h"
#include "win32/base/WinText.h"
#include "win32/files/FileWrite.h"
#include "win32/files/LaunchFiles.h"
#include "win32/files/LogFile.h"
#include "win32/files/Paths.h"
#include "win32/files/ProfileFile.h"
#include "win32/files/Resources.h"
#include "win32/files/WebView2Probe.h"
#include "win32/net/DownloadFile.h"
#include "win32/net/HttpQuery.h"
#include "win32/process/Common.h"
#include "win32/process/DosCommand.h"
#include "win32/process/RunLock.h"
#include "win32/selfupdate/LauncherFiles.h"
#include "win32/selfupdate/LauncherStart.h"

namespace cvl {
namespace {

// How often a wait looks at the caller's wish to stop.
constexpr DWORD kWaitSliceMs = 50;

// Runs `work` on a thread of its own while this one keeps the window's messages running:
// the window paints, and a close sets the flag `work` watches, which stops it before
// anything of it is in place. `turn`, when given, runs on this thread between messages.
// The work's error is raised here once its thread has ended.
void RunBesideWindow(const std::function<void(const std::atomic<bool>*)>& work,
                     const IUpdatePlatform::TCancelled& cancelled, const std::function<void()>& turn = {}) {
  std::atomic<bool> cancel{false};
  std::exception_ptr error;
  TScopedHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!done) throw EOSError(::GetLastError());
  std::thread worker([&] {
    try {
      work(&cancel);
    } catch (...) {
      error = std::current_exception();
    }
    ::SetEvent(done.Get());
  });
  const HANDLE handle = done.Get();
  try {
    while (::MsgWaitForMultipleObjectsEx(1, &handle, kWaitSliceMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
      ProcessMessages();
      if (!cancel && cancelled && cancelled()) cancel = true;
      if (turn) turn();
    }
  } catch (...) {
    // Whatever went wrong here, the work is stopped and its thread ended first.
    cancel = true;
    worker.join();
    throw;
  }
  worker.join();
  if (error) std::rethrow_exception(error);
}

// An empty base directory means the current one.
std::u16string TargetFolder(const std::u16string& directory) { return directory.empty() ? u"." : directory; }

}  // namespace

void TWin32UpdatePlatform::DownloadUrlToFile(const std::u16string& url, const std::u16string& destination,
                                             const TProgress& progress, const TCancelled& cancelled,
                                             std::uint64_t maxBytes) {
  FDigests.erase(destination);
  // Every download may continue what an earlier attempt of the same file kept.
  if (!FSignatures.KeysEmbedded()) {
    cvl::DownloadUrlToFile(url, destination, progress, cancelled, {}, true, maxBytes);
    return;
  }
  // The name is signed as the server knows it: the destination's last part.
  const std::string name = Utf16ToUtf8(destination.substr(destination.find_last_of(u'\\') + 1));
  // Hashed beside the transfer, on another core; the digest is ready soon after the end.
  TBackgroundSignedDigest digest(name);
  const bool continued =
      cvl::DownloadUrlToFile(url, destination, progress, cancelled,
                             [&digest](const std::uint8_t* data, std::size_t size) { digest.Update(data, size); }, true,
                             maxBytes);
  // A continued file's digest saw only this attempt's bytes: its check reads the file.
  if (!continued) FDigests[destination] = {Utf8ToUtf16(name), digest.Finish()};
}

std::optional<IUpdatePlatform::TFileDigest> TWin32UpdatePlatform::FileDigest(const std::u16string& path) {
  const TScopedHandle file(::CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return std::nullopt;
  try {
    const std::unique_ptr<TSha256> hash = CreateSha256();
    std::vector<std::uint8_t> piece(kSignatureReadPiece);
    TFileDigest digest;
    for (;;) {
      DWORD read = 0;
      if (!::ReadFile(file.Get(), piece.data(), static_cast<DWORD>(piece.size()), &read, nullptr)) return std::nullopt;
      if (read == 0) break;
      hash->Update(piece.data(), read);
      digest.Size += read;
    }
    digest.Sha256 = hash->Finish();
    return digest;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void TWin32UpdatePlatform::DiscardPartialDownload(const std::u16string& destination) {
  cvl::DiscardPartialDownload(destination);
}

bool TWin32UpdatePlatform::FileExists(const std::u16string& path) { return FileExistsFollowingLinks(path); }

void TWin32UpdatePlatform::RemoveFile(const std::u16string& path) { ::DeleteFileW(ToWide(path).c_str()); }

void TWin32UpdatePlatform::ExtractZip(const std::u16string& archive, const std::u16string& directory,
                                      const TCancelled& cancelled) {
  const std::u16string target = TargetFolder(directory);
  RunBesideWindow([&](const std::atomic<bool>* cancel) { ExtractZipArchive(archive, target, cancel); }, cancelled);
}

std::vector<TManifestFile> TWin32UpdatePlatform::FilesToFetchWhole(const std::u16string& archive,
                                                                   const std::u16string& directory,
                                                                   const TCancelled& cancelled) {
  const std::u16string target = TargetFolder(directory);
  std::vector<TManifestFile> files;
  FDeltaPlan.reset();
  TDeltaPlan plan;
  RunBesideWindow(
      [&](const std::atomic<bool>* cancel) {
        files = cvl::FilesToFetchWhole(archive, target, PlatformZipFiles(), cancel, &plan);
      },
      cancelled);
  FDeltaPlan = std::move(plan);
  return files;
}

void TWin32UpdatePlatform::ApplyDeltaArchive(const std::u16string& archive, const std::u16string& directory,
                                             const TCancelled& cancelled) {
  const std::u16string target = TargetFolder(directory);
  // Taken once: a later attempt looks at the files again.
  const std::optional<TDeltaPlan> plan = std::exchange(FDeltaPlan, std::nullopt);
  RunBesideWindow(
      [&](const std::atomic<bool>* cancel) {
        cvl::ApplyDeltaArchive(archive, target, PlatformZipFiles(), cancel, {}, plan ? &*plan : nullptr);
      },
      cancelled);
}

std::vector<TManifestFile> TWin32UpdatePlatform::DamagedFiles(const TReleaseManifest& manifest,
                                                              const std::u16string& directory,
                                                              const TBytesProgress& progress,
                                                              const TCancelled& cancelled) {
  const std::u16string target = TargetFolder(directory);
  // The check reports from its thread; this one shows the latest report between messages.
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::uint64_t shown = UINT64_MAX;
  std::vector<TManifestFile> damaged;
  RunBesideWindow(
      [&](const std::atomic<bool>* cancel) {
        damaged = cvl::DamagedFiles(manifest, target, PlatformZipFiles(), cancel,
                                    [&](std::uint64_t bytes, std::uint64_t all) {
                                      total = all;
                                      done = bytes;
                                    });
      },
      cancelled,
      [&] {
        const std::uint64_t now = done;
        if (progress && now != shown) {
          shown = now;
          progress(now, total);
        }
      });
  return damaged;
}

void TWin32UpdatePlatform::PlaceStoreObjects(const std::vector<TManifestFile>& files, const std::u16string& directory,
                                             const TCancelled& cancelled) {
  const std::u16string target = TargetFolder(directory);
  RunBesideWindow(
      [&](const std::atomic<bool>* cancel) { cvl::PlaceStoreObjects(files, target, PlatformZipFiles(), cancel); },
      cancelled);
}

void TWin32UpdatePlatform::RemoveStoreObjects(const std::u16string& directory) {
  IZipFiles& files = PlatformZipFiles();
  const std::u16string folder = JoinPath(TargetFolder(directory), kStoreObjectsFolder);
  // A link of that name is removed itself, never what it leads to.
  if (files.PathKind(folder) == TPathKind::Folder) {
    files.RemoveTree(folder);
  } else {
    files.RemovePath(folder);
  }
}

std::optional<std::string> TWin32UpdatePlatform::ReadFileBytes(const std::u16string& path, std::uint64_t maxBytes) {
  try {
    const std::unique_ptr<TZipSource> source = PlatformZipFiles().OpenSource(path);
    const std::uint64_t size = source->Size();
    if (size > maxBytes || size > SIZE_MAX / 2) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size != 0) source->ReadAt(0, bytes.data(), bytes.size());
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void TWin32UpdatePlatform::RecoverInterruptedUnpack(const std::u16string& directory) {
  cvl::RecoverInterruptedUnpack(directory);
  // Store objects and a manifest of a run that ended before it applied them.
  RemoveStoreObjects(directory);
  // Parts kept by downloads of a run that ended before their fetch did.
  const std::wstring folder = directory.empty() ? L".\\" : ToWide(directory);
  WIN32_FIND_DATAW found{};
  TScopedFindHandle search(::FindFirstFileW((folder + L"*.part").c_str(), &found));
  if (!search.Valid()) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ::DeleteFileW((folder + found.cFileName).c_str());
  } while (::FindNextFileW(search.Get(), &found));
}

void TWin32UpdatePlatform::RunAndWait(const std::u16string& commandLine, const TCancelled& cancelled) {
  cvl::RunAndWait(commandLine, cancelled);
}

bool TWin32UpdatePlatform::RunProgram(const std::u16string& commandLine, std::u16string& error) {
  DWORD code = 0;
  if (cvl::RunProgram(commandLine, code)) return true;
  error = SystemErrorMessage(code);
  if (error.empty()) error = u"error " + IntToText(static_cast<long long>(code));
  return false;
}

void TWin32UpdatePlatform::StartPatchTool(const std::u16string& applicationPath, const std::u16string& commandLine,
                                          const std::u16string& currentDirectory) {
  FCmdPatch.ApplicationName = applicationPath;
  FCmdPatch.CurrentDir = currentDirectory;
  FCmdPatch.CommandLine = commandLine;
  FCmdPatch.Execute();
}

void TWin32UpdatePlatform::ChangeCurrentDirectory(const std::u16string& directory) {
  if (directory.empty()) return;  // no base directory: stay where the launcher started
  if (!::SetCurrentDirectoryW(ToWide(directory).c_str())) {
    const DWORD code = ::GetLastError();
    throw Exception("EInOutError", SystemErrorMessage(code));
  }
}

int TWin32UpdatePlatform::QueryServerInfo(TConnectInfo& info, std::u16string& baseServerAdr,
                                          const TCancelled& cancelled) {
  return cvl::QueryServerInfo(info, baseServerAdr, cancelled);
}

std::optional<std::string> TWin32UpdatePlatform::FetchText(const std::u16string& url, std::size_t maxBytes,
                                                           const TCancelled& cancelled) {
  // The query's headers, time-outs and proxy, for another resource of the same server.
  THttpRequest request = ServerInfoRequest(u"");
  request.Url = url;
  request.MaxBody = maxBytes;
  try {
    TWaitingHttpClient http(cancelled);
    THttpAnswer answer = http.Get(request);
    if (answer.StatusCode != 200) return std::nullopt;
    return std::move(answer.Body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::int64_t TWin32UpdatePlatform::UtcNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // 100-nanosecond ticks since 1601 to seconds since 1970.
  return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

bool TWin32UpdatePlatform::WebView2Installed() { return cvl::WebView2Installed(); }

void TWin32UpdatePlatform::ErasePreSection(const std::u16string& configFile) { cvl::ErasePreSection(configFile); }

void TWin32UpdatePlatform::SavePatchVersion(const std::u16string& configFile, std::int32_t level) {
  cvl::SavePatchVersion(configFile, level);
}

void TWin32UpdatePlatform::ClearLanguageUpdateFlag(const std::u16string& configFile) {
  cvl::ClearLanguageUpdateFlag(configFile);
}

void TWin32UpdatePlatform::SaveReleaseSerial(const std::u16string& configFile, std::int64_t serial) {
  cvl::SaveReleaseSerial(configFile, serial);
}

void TWin32UpdatePlatform::SaveBadLauncherVersion(const std::u16string& configFile, const std::u16string& version) {
  cvl::SaveBadLauncherVersion(configFile, version);
}

bool TWin32UpdatePlatform::SignaturesRequired() { return FSignatures.KeysEmbedded(); }

bool TWin32UpdatePlatform::SignatureCorrect(const std::u16string& filePath, const std::u16string& fileName,
                                            const std::u16string& signaturePath) {
  const auto taken = FDigests.find(filePath);
  // A file kept under another name than it is published under (the launcher's update)
  // was hashed under the wrong name: its check reads it.
  if (taken == FDigests.end() || taken->second.first != fileName) {
    if (taken != FDigests.end()) FDigests.erase(taken);
    return FSignatures.VerifyDownloadedFile(filePath, fileName, signaturePath);
  }
  const TSha256Digest digest = taken->second.second;
  FDigests.erase(taken);
  return FSignatures.VerifyDigest(digest, signaturePath);
}

bool TWin32UpdatePlatform::TextSignatureCorrect(std::string_view text, std::string_view name,
                                                std::string_view signature) {
  return FSignatures.VerifyText(text, name, signature);
}

std::u16string TWin32UpdatePlatform::LauncherPath() { return ExecutableDirectory() + ProgramFileName(); }

std::optional<TFileVersion> TWin32UpdatePlatform::LauncherVersion() { return ProgramFileVersion(LauncherPath()); }

bool TWin32UpdatePlatform::InstallLauncher(const std::u16string& newLauncher, std::u16string& error) {
  return InstallLauncherFile(LauncherPath(), newLauncher, error);
}

bool TWin32UpdatePlatform::StartInstalledLauncher(std::u16string& error) {
  if (FLauncherWindowClass == nullptr) {
    error = u"no window to wait for";
    return false;
  }
  return StartProgramAndAwaitWindow(ToWide(LauncherPath()), ToWide(FSuccessorParameters), FLauncherWindowClass,
                                    kNewLauncherTimeoutMs, error);
}

void TWin32UpdatePlatform::RestoreLauncher() { RestoreLauncherFile(LauncherPath()); }

void TWin32UpdatePlatform::AcquireRunLock() {
  // The new launcher was stopped: its lock is let go, or abandoned, at once.
  if (FRunLock != nullptr) FRunLock->Acquire(30000);
}

void TWin32UpdatePlatform::RemoveSetAsideLauncher() { cvl::RemoveSetAsideLauncher(LauncherPath()); }

void TWin32UpdatePlatform::WriteLog(const std::u16string& line) {
  try {
    cvl::WriteLog(line);
  } catch (...) {
    // A log that cannot be written (held open past the retries, a folder the player may
    // not write) loses the line; the run is not stopped for it.
  }
}

void TWin32UpdatePlatform::WriteResource(const std::u16string& resourceName, const std::u16string& path) {
  const std::string bytes = LoadResourceBytes(ToWide(resourceName).c_str(), RT_RCDATA);
  WriteFileAtomically(path, bytes);
}

std::u16string TWin32UpdatePlatform::LongTempPath() { return cvl::LongTempPath(); }

std::u16string TWin32UpdatePlatform::NewGuidText() { return cvl::NewGuidText(); }

void TWin32UpdatePlatform::ForceDirectories(const std::u16string& path) { cvl::ForceDirectories(path); }

void TWin32UpdatePlatform::RemoveEarlierLaunchFolders(const std::u16string& tempPath) {
  cvl::RemoveEarlierLaunchFolders(tempPath);
}

void TWin32UpdatePlatform::ReleaseRunLock() {
  if (FRunLock != nullptr) FRunLock->Release();
}

}  // namespace cvl
