// Starting the launcher's new version and knowing it came up: its window shows.
#pragma once

#include <windows.h>

#include <string>

namespace cvl {

// How long a new launcher may take to show its window.
inline constexpr DWORD kNewLauncherTimeoutMs = 30000;

// Starts `program` with `parameters` and waits (the thread's messages running meanwhile)
// until a visible window of `windowClass` belongs to it: true. False, with the reason,
// when it cannot be started, ends first, or shows no window within `timeoutMs` (then it
// is stopped, and its end waited for a moment, so its file can be replaced).
bool StartProgramAndAwaitWindow(const std::wstring& program, const std::wstring& parameters, const wchar_t* windowClass,
                                DWORD timeoutMs, std::u16string& error);

}  // namespace cvl
