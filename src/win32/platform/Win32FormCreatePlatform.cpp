/*
 * Implements the creation handler's Windows calls: a debugger check, an ownerless task-modal
 * message box, registry reads under HKEY_LOCAL_MACHINE, and a write test that probes a path by
 * actually opening it for writing.
 */
#include "win32/platform/Win32FormCreatePlatform.h"

#include <windows.h>

#include <string>

#include "win32/base/ScopedHandle.h"
#include "win32/base/SystemError.h"
#include "win32/base/WinText.h"
#include "win32/files/Registry.h"
#include "win32/window/WindowErrorBox.h"

namespace cvl {

bool TWin32FormCreatePlatform::IsDebuggerPresent() { return ::IsDebuggerPresent() != FALSE; }

void TWin32FormCreatePlatform::ShowMessage(const std::u16string& text) {
  ::MessageBoxW(nullptr, ToWide(text).c_str(), ToWide(ApplicationTitle()).c_str(), MB_OK | MB_TASKMODAL);
}

std::u16string TWin32FormCreatePlatform::WriteProblem(const std::u16string& path) {
  // An empty path tests the current folder.
  const std::wstring target = path.empty() ? std::wstring(L".") : ToWide(path);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  // A target that cannot be found is left to other checks, so no problem is reported.
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  TScopedHandle probe;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    std::wstring name = target;
    if (name.back() != L'\\' && name.back() != L'/') name += L'\\';
    // The process id keeps two launchers' probes apart. CREATE_NEW fails rather than reuse an
    // existing file, and FILE_FLAG_DELETE_ON_CLOSE removes the probe when `probe` closes it on
    // return.
    name += L".cvl-write-check-" + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
    probe.Reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  } else if (attributes & FILE_ATTRIBUTE_READONLY) {
    // A read-only file is answered without opening it.
    return SystemErrorMessage(ERROR_ACCESS_DENIED);
  } else {
    // Sharing every access asks for no exclusive hold on the file.
    probe.Reset(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (probe) return {};
  const DWORD error = ::GetLastError();
  // Only these three errors count as a refusal; any other, such as a sharing violation, yields an
  // empty answer.
  const bool refused = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT || error == ERROR_PRIVILEGE_NOT_HELD;
  return refused ? SystemErrorMessage(error) : std::u16string();
}

std::u16string TWin32FormCreatePlatform::ReadLocalMachineString(const std::u16string& keyPath,
                                                                const std::u16string& valueName) {
  return ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, valueName);
}

}  // namespace cvl
