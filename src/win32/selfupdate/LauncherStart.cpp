/*
 * Starts a program and polls for a visible window of a given class owned by its process. Between
 * polls it waits up to 100 ms while the thread's messages are dispatched. It succeeds when the
 * window appears and fails if the process exits first. At the deadline it terminates the process
 * and waits up to five seconds for it to end.
 */
#include "win32/selfupdate/LauncherStart.h"

#include <vector>

#include "core/text/Text.h"
#include "win32/base/MessagePump.h"
#include "win32/base/ScopedHandle.h"
#include "win32/base/SystemError.h"
#include "win32/base/WinText.h"

namespace cvl {
namespace {

struct TWindowSearch {
  DWORD ProcessId;
  const wchar_t* WindowClass;
  bool Found = false;
};

// Returning FALSE stops the enumeration at the first visible top-level window of the process whose
// class name equals the wanted one.
BOOL CALLBACK FindProcessWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<TWindowSearch*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = {};
  if (owner == search->ProcessId && ::IsWindowVisible(window) && ::GetClassNameW(window, name, 64) > 0 &&
      std::wstring_view(name) == search->WindowClass) {
    search->Found = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

bool StartProgramAndAwaitWindow(const std::wstring& program, const std::wstring& parameters, const wchar_t* windowClass,
                                DWORD timeoutMs, std::u16string& error) {
  // The program path is quoted so a path with spaces stays one token. CreateProcessW may write
  // into the command line, hence the zero-terminated writable copy.
  std::wstring commandLine = L"\"" + program + L"\"" + (parameters.empty() ? L"" : L" " + parameters);
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    error = SystemErrorMessage(::GetLastError());
    return false;
  }
  const TScopedHandle process(info.hProcess);
  const TScopedHandle thread(info.hThread);
  // Example: a timeout of 30000 started at tick 1000 gives up once the tick reaches 31000.
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  for (;;) {
    TWindowSearch search{info.dwProcessId, windowClass};
    ::EnumWindows(&FindProcessWindow, reinterpret_cast<LPARAM>(&search));
    if (search.Found) return true;
    const HANDLE handle = process.Get();
    if (::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      ::GetExitCodeProcess(handle, &code);
      error = u"it ended with exit code " + IntToText(static_cast<long long>(code)) + u" before its window showed";
      return false;
    }
    if (::GetTickCount64() >= end) break;
    ::MsgWaitForMultipleObjectsEx(1, &handle, 100, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    ProcessMessages();
  }
  ::TerminateProcess(process.Get(), 1);
  ::WaitForSingleObject(process.Get(), 5000);
  error = u"its window did not show in time";
  return false;
}

}  // namespace cvl
