// The program's entry: the single-instance gate and the run's lock, then the status
// window until it closes. The process ends with exit code 0 on every path.
#include <windows.h>

#include "app/Application.h"
#include "app/LauncherGate.h"
#include "app/LauncherRun.h"
#include "win32/files/Paths.h"
#include "win32/process/RunLock.h"
#include "win32/window/WindowErrorBox.h"

namespace {

// How long a copy started to carry on a run waits for its predecessor to end.
constexpr DWORD kSuccessorWaitMs = 60000;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::u16string> parameters = cvl::CommandLineParameters(::GetCommandLineW());
  const bool autolaunch = cvl::HasAutolaunchSwitch(parameters);
  const bool successor = cvl::HasSwitch(parameters, cvl::SuccessorSwitch);
  if (!autolaunch && !successor && cvl::OtherLauncherRunning()) return 0;
  // Another copy's run under way (whatever the gate saw): this one ends before it reads
  // or writes anything, unless it was started to carry that run on.
  cvl::TRunLock runLock(cvl::ExecutableDirectory());
  if (!runLock.Acquire(successor ? kSuccessorWaitMs : 0)) return 0;
  try {
    cvl::TLauncherRun run(runLock, successor);
    cvl::RunApplication(run.Hooks());
  } catch (...) {
    // The window could not be made at all: say why rather than vanish.
    cvl::ShowCurrentExceptionBox(nullptr);
  }
  return 0;
}
