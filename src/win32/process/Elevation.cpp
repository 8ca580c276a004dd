/*
 * Splits a command line into program and parameters, and starts a program through the shell's
 * "runas" verb, handing back its process handle. StartElevated and TestCreateProcessError both
 * call TestErrorFromEnvironment first, so a set test variable decides the result before any system
 * call is made.
 */
#include "win32/process/Elevation.h"

#include <shellapi.h>

#include <cstdlib>

namespace cvl {
namespace {

// Returns 0 when the variable is unset or empty, or has no leading digits. It also returns 0 when
// the value is too long for the buffer, since the call then returns the size it needs, 16 or more.
DWORD TestErrorFromEnvironment(const wchar_t* name) {
  wchar_t value[16] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 16);
  if (length == 0 || length >= 16) return 0;
  return static_cast<DWORD>(std::wcstoul(value, nullptr, 10));
}

}  // namespace

TProgramAndParameters SplitCommandLine(std::wstring_view commandLine) {
  std::size_t at = 0;
  while (at < commandLine.size() && (commandLine[at] == L' ' || commandLine[at] == L'\t')) ++at;
  TProgramAndParameters split;
  // An unclosed quote makes the rest of the line the program. For example, "\"a b.exe\" -y" gives
  // program a b.exe and parameters -y.
  if (at < commandLine.size() && commandLine[at] == L'"') {
    const std::size_t close = commandLine.find(L'"', at + 1);
    const std::size_t end = close == std::wstring_view::npos ? commandLine.size() : close;
    split.Program.assign(commandLine.substr(at + 1, end - at - 1));
    at = close == std::wstring_view::npos ? commandLine.size() : close + 1;
  } else {
    const std::size_t end = commandLine.find_first_of(L" \t", at);
    split.Program.assign(commandLine.substr(at, end == std::wstring_view::npos ? std::wstring_view::npos : end - at));
    at = end == std::wstring_view::npos ? commandLine.size() : end;
  }
  while (at < commandLine.size() && (commandLine[at] == L' ' || commandLine[at] == L'\t')) ++at;
  split.Parameters.assign(commandLine.substr(at));
  return split;
}

bool StartElevated(const std::wstring& program, const std::wstring& parameters, int show, TScopedHandle& process,
                   DWORD& error) {
  if (const DWORD injected = TestErrorFromEnvironment(L"CVL_TEST_ELEVATION_ERROR")) {
    error = injected;
    return false;
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // The process back, no message box of the shell's own on a failure, and the start
  // complete before this returns (no thread of the shell left behind).
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  // An empty parameter string is passed as no parameters at all.
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = show;
  if (!::ShellExecuteExW(&info)) {
    error = ::GetLastError();
    return false;
  }
  process.Reset(info.hProcess);
  return true;
}

DWORD TestCreateProcessError() { return TestErrorFromEnvironment(L"CVL_TEST_CREATE_PROCESS_ERROR"); }

}  // namespace cvl
