/*
 * Reads a program's file version and replaces the launcher's file by renaming it. The running file
 * moves to its ".old" name and the new file takes the running name. The ".old" file can then
 * restore the old launcher or be deleted later. Every rename and deletion here goes through
 * RetryWhileInUse.
 */
#include "win32/selfupdate/LauncherFiles.h"

#include <windows.h>

#include <vector>

#include "win32/base/InUseRetry.h"
#include "win32/base/SystemError.h"
#include "win32/base/WinText.h"

namespace cvl {
namespace {

// MOVEFILE_REPLACE_EXISTING lets the move overwrite a file already at the target.
bool Move(const std::wstring& from, const std::wstring& to) {
  return RetryWhileInUse([&] { return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE; });
}

}  // namespace

std::optional<TFileVersion> ProgramFileVersion(const std::u16string& path) {
  const std::wstring file = ToWide(path);
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<char> block(size);
  if (!::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != 0xFEEF04BD) {
    return std::nullopt;
  }
  // The four parts are the high and low words of the two 32-bit fields. For example, MS 0x00020003
  // and LS 0x00040005 give 2.3.4.5.
  return TFileVersion{{static_cast<std::uint16_t>(HIWORD(info->dwFileVersionMS)),
                       static_cast<std::uint16_t>(LOWORD(info->dwFileVersionMS)),
                       static_cast<std::uint16_t>(HIWORD(info->dwFileVersionLS)),
                       static_cast<std::uint16_t>(LOWORD(info->dwFileVersionLS))}};
}

std::u16string SetAsideLauncherPath(const std::u16string& launcher) { return launcher + u".old"; }

bool InstallLauncherFile(const std::u16string& launcher, const std::u16string& newLauncher, std::u16string& error) {
  const std::wstring running = ToWide(launcher), aside = ToWide(SetAsideLauncherPath(launcher)),
                     arrived = ToWide(newLauncher);
  // One set aside by an earlier update, if its program has ended meanwhile.
  ::DeleteFileW(aside.c_str());
  // If the running launcher cannot be set aside, nothing has changed yet.
  if (!Move(running, aside)) {
    error = SystemErrorMessage(::GetLastError());
    return false;
  }
  if (!Move(arrived, running)) {
    error = SystemErrorMessage(::GetLastError());
    // Puts the running launcher back, so a failed install leaves the original in place and the new
    // file where it arrived.
    Move(aside, running);
    return false;
  }
  return true;
}

bool RestoreLauncherFile(const std::u16string& launcher) {
  const std::wstring running = ToWide(launcher), aside = ToWide(SetAsideLauncherPath(launcher));
  // The one that did not come up is replaced; its process has been stopped, but the
  // system may hold its file a moment longer.
  return Move(aside, running);
}

void RemoveSetAsideLauncher(const std::u16string& launcher) noexcept {
  try {
    const std::wstring aside = ToWide(SetAsideLauncherPath(launcher));
    // With no set-aside file there is nothing to delete and no waiting.
    if (::GetFileAttributesW(aside.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    RetryWhileInUse([&] { return ::DeleteFileW(aside.c_str()) != FALSE; });
  } catch (...) {
  }
}

}  // namespace cvl
