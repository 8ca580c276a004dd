// The single-instance gate: a new copy does not start beside an open launcher window
// unless it is told to auto-launch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cvl {

inline constexpr char16_t AutolaunchSwitch[] = u"/AUTOLAUNCH";
// Ours alone: the launcher starts a copy of itself with it to carry on its run (with the
// rights to write, or as its own newer version). Such a copy passes the gate, waits for
// its predecessor's run to end, and never asks for elevation.
inline constexpr char16_t SuccessorSwitch[] = u"/SUCCESSOR";
// Checks the client's files once it is up to date and fetches the damaged ones again
// before the launch. It passes no gate: beside an open launcher window it ends as any
// start does.
inline constexpr char16_t RepairSwitch[] = u"/REPAIR";
// The main window of the client launcher that a finished run starts.
inline constexpr wchar_t ClientLauncherClassName[] = L"VezezuRovedazez0.9.DNC";

// The parameters of a command line, split the system's usual way; the first is the
// program's own path.
std::vector<std::u16string> CommandLineParameters(const wchar_t* commandLine);

// Whether a parameter after the program's path is the switch, in any letter case.
bool HasSwitch(const std::vector<std::u16string>& parameters, std::u16string_view switchText);
inline bool HasAutolaunchSwitch(const std::vector<std::u16string>& parameters) {
  return HasSwitch(parameters, AutolaunchSwitch);
}

// The parameters of a command line as written, everything after the program's path.
std::u16string ParametersText(const wchar_t* commandLine);
// The parameters a copy started to carry this run on gets: this run's, and the
// successor switch (once).
std::u16string SuccessorParameters(const wchar_t* commandLine);

// Whether a top-level window of this program's class or the client launcher's class
// exists, whatever its title and visibility.
bool OtherLauncherRunning();

}  // namespace cvl
