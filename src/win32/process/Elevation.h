// Starting a program with administrator rights: through the shell's "runas" verb, which
// shows the system's elevation prompt (UAC). CreateProcessW refuses a program that asks
// for such rights (ERROR_ELEVATION_REQUIRED); only the shell turns that into the prompt.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "win32/base/ScopedHandle.h"

namespace cvl {

// ERROR_ELEVATION_REQUIRED, which not every SDK's headers name.
inline constexpr DWORD kErrorElevationRequired = 740;

// The program of a command line (its first token, quotes removed) and the rest, as the
// shell takes them apart.
struct TProgramAndParameters {
  std::wstring Program;
  std::wstring Parameters;
};
TProgramAndParameters SplitCommandLine(std::wstring_view commandLine);

// Starts `program` with `parameters` through the elevation prompt, shown as `show`. The
// process (empty when the shell gave none) on success; on failure false, and `error` is
// the system's code: ERROR_CANCELLED when the player answered No.
//
// For the tests, which cannot show the prompt under Wine: the environment variable
// CVL_TEST_ELEVATION_ERROR set to a number makes every such start fail with that code.
bool StartElevated(const std::wstring& program, const std::wstring& parameters, int show, TScopedHandle& process,
                   DWORD& error);

// For the tests: CVL_TEST_CREATE_PROCESS_ERROR set to a number makes the hidden starts of
// Common.h fail with that code before CreateProcessW (740 shows the road of a program
// that asks for administrator rights); 0 when unset.
DWORD TestCreateProcessError();

}  // namespace cvl
