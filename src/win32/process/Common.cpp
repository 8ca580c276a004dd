#include "win32/process/Common.h"

#include <vector>

#include "win32/base/MessagePump.h"
#include "win32/base/ScopedHandle.h"
#include "win32/base/WinText.h"
#include "win32/process/Elevation.h"

namespace cvl {

namespace {

// Blanks and control characters (codes 0 to 32) go from both ends.
std::u16string_view TrimControl(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

// Members close in reverse order: the process handle first, then the thread's.
struct TStarted {
  TScopedHandle Thread;
  TScopedHandle Process;
};

// The start both helpers share. On failure the last error code is returned in error.
// A program that asks for administrator rights (an installer, mostly) is started again
// through the elevation prompt, shown as `elevatedShow` (the shell applies it, unlike
// CreateProcessW here); a refused prompt is a failed start (ERROR_CANCELLED).
bool StartHidden(std::u16string_view commandLine, TStarted& started, DWORD& error, int elevatedShow) {
  std::wstring buffer = ToWide(TrimControl(commandLine));
  std::vector<wchar_t> writable(buffer.begin(), buffer.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.wShowWindow = SW_HIDE;  // not applied (no STARTF_USESHOWWINDOW): no window comes from the flag
  PROCESS_INFORMATION info{};
  error = TestCreateProcessError();
  if (error == 0 && ::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                     nullptr, &startup, &info)) {
    started.Process.Reset(info.hProcess);
    started.Thread.Reset(info.hThread);
    return true;
  }
  if (error == 0) error = ::GetLastError();
  if (error != kErrorElevationRequired) return false;
  const TProgramAndParameters split = SplitCommandLine(buffer);
  return StartElevated(split.Program, split.Parameters, elevatedShow, started.Process, error);
}

}  // namespace

void RunAndWait(std::u16string_view commandLine, const std::function<bool()>& cancelled) {
  TStarted started;
  DWORD error = 0;
  // A silent installer: nothing of it to see.
  if (!StartHidden(commandLine, started, error, SW_HIDE)) throw EOSError(error);
  // The shell may start a program without handing its process back: nothing to wait for.
  if (!started.Process) return;
  while (::WaitForSingleObject(started.Process.Get(), 10) != WAIT_OBJECT_0) {
    ProcessMessages();
    if (cancelled && cancelled()) return;
  }
}

bool RunProgram(std::u16string_view commandLine, DWORD& error) {
  // Nothing reads the started program's handles: they are released right away.
  TStarted started;
  error = 0;
  // A program with windows of its own (the client launcher) shows them as it means to.
  return StartHidden(commandLine, started, error, SW_SHOWNORMAL);
}

bool RunProgram(std::u16string_view commandLine) {
  DWORD error = 0;
  return RunProgram(commandLine, error);
}

}  // namespace cvl
