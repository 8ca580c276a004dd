/*
 * Turns the process command line into parameters, tests them for switches in any letter case,
 * builds the parameters a successor copy is started with, and tells whether another launcher
 * window is open.
 */
#include "app/LauncherGate.h"

#include <windows.h>
#include <shellapi.h>

#include "app/FrmMain.h"
#include "core/text/Text.h"
#include "win32/base/ScopedHandle.h"
#include "win32/base/WinText.h"
#include "win32/process/Elevation.h"

namespace cvl {

std::vector<std::u16string> CommandLineParameters(const wchar_t* commandLine) {
  std::vector<std::u16string> parameters;
  int count = 0;
  const TScopedLocalMemory<wchar_t*> arguments(::CommandLineToArgvW(commandLine, &count));
  if (!arguments) return parameters;
  for (int i = 0; i < count; ++i) parameters.push_back(FromWide(arguments.Get()[i]));
  return parameters;
}

bool HasSwitch(const std::vector<std::u16string>& parameters, std::u16string_view switchText) {
  // Starts at 1 so the program's own path never counts as a switch; each parameter is upper-cased
  // before comparing, so "/successor" matches SuccessorSwitch.
  for (std::size_t i = 1; i < parameters.size(); ++i) {
    if (UpperAscii(parameters[i]) == switchText) return true;
  }
  return false;
}

std::u16string ParametersText(const wchar_t* commandLine) {
  return FromWide(SplitCommandLine(commandLine != nullptr ? commandLine : L"").Parameters);
}

std::u16string SuccessorParameters(const wchar_t* commandLine) {
  std::u16string parameters = ParametersText(commandLine);
  // The switch is added only when absent: "prog.exe /x" gives "/x /SUCCESSOR", a command line with
  // no parameters gives "/SUCCESSOR".
  if (HasSwitch(CommandLineParameters(commandLine), SuccessorSwitch)) return parameters;
  return parameters + (parameters.empty() ? u"" : u" ") + std::u16string(SuccessorSwitch);
}

bool OtherLauncherRunning() {
  // Both searches are always made.
  const bool ownWindow = ::FindWindowW(MainWindowClassName, nullptr) != nullptr;
  const bool clientLauncher = ::FindWindowW(ClientLauncherClassName, nullptr) != nullptr;
  return ownWindow || clientLauncher;
}

}  // namespace cvl
