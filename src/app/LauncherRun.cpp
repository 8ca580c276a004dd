#include "app/LauncherRun.h"

#include <exception>

#include "app/LauncherGate.h"
#include "core/config/FormCreate.h"
#include "core/text/Text.h"
#include "win32/base/SystemError.h"
#include "win32/base/WinText.h"
#include "win32/files/Paths.h"
#include "win32/platform/Win32FormCreatePlatform.h"
#include "win32/process/Elevation.h"
#include "win32/window/WindowErrorBox.h"

namespace cvl {

TLauncherRun::TLauncherRun(TRunLock& runLock, bool successor)
    : FSuccessor(successor),
      FPlatform(cmdPatch, FSignatures, &runLock, MainWindowClassName, SuccessorParameters(::GetCommandLineW())) {
  // No input echoed, no time limits: the tool runs until it ends by itself.
  cmdPatch.InputToOutput = false;
  cmdPatch.MaxTimeAfterBeginning = 0;
  cmdPatch.MaxTimeAfterLastOutput = 0;
  cmdPatch.OnTerminated = [this](TDosCommand&) { cmdPatchTerminated(); };
  // A tool that cannot be started is no error box: its end handling says so and prompts.
  cmdPatch.OnExecuteError = [this](TDosCommand&, const Exception& error, bool& handled) {
    FToolStartError = error.Message();
    handled = true;
  };
}

TLauncherRun::~TLauncherRun() { cmdPatch.OnTerminated = nullptr; }

TFrmMainHooks TLauncherRun::Hooks() {
  TFrmMainHooks hooks;
  hooks.FormCreate = [this] { FormCreate(); };
  hooks.EndBeforeShow = [this] { return FEndBeforeShow; };
  hooks.TimerShowDownloadTimer = [this](TFrmMain& frm) { Sequence(frm).TimerShowDownloadTimer(); };
  hooks.ImgYesClick = [this](TFrmMain& frm) { Sequence(frm).ImgYesClick(); };
  hooks.FormClose = [this] { FormClose(); };
  return hooks;
}

void TLauncherRun::FormCreate() {
  TWin32FormCreatePlatform platform;
  TFormCreateResult read = cvl::FormCreate(platform, FSuccessor);
  // What was read before an error is kept: the window shows the error and goes on.
  FSettings = std::move(read.Settings);
  FSettings.FRepair = HasSwitch(CommandLineParameters(::GetCommandLineW()), RepairSwitch);
  if (read.NeedsElevation && StartElevatedCopy()) FEndBeforeShow = true;
  if (read.Error) std::rethrow_exception(read.Error);
}

bool TLauncherRun::StartElevatedCopy() {
  const std::wstring program = ToWide(ExecutableDirectory() + ProgramFileName());
  TScopedHandle process;
  DWORD error = 0;
  if (StartElevated(program, ToWide(SuccessorParameters(::GetCommandLineW())), SW_SHOWNORMAL, process, error)) {
    return true;
  }
  // Refused (the player answered No) or impossible: this copy goes on, writing nothing.
  const std::u16string reason =
      error == ERROR_CANCELLED ? u"the player did not allow it" : SystemErrorMessage(error);
  FSettings.FWriteProblem += u" (starting with the rights to write: " + reason + u")";
  return false;
}

TUpdateSequence& TLauncherRun::Sequence(TFrmMain& frm) {
  if (!FSequence) {
    FFrm = &frm;
    FSequence = std::make_unique<TUpdateSequence>(FSettings, frm, FPlatform);
  }
  return *FSequence;
}

void TLauncherRun::FormClose() {
  // A patch tool still at work is stopped with the window. Its end is still reported,
  // but the sequence sees the window closing and does nothing more: no configuration
  // write, no launch.
  cmdPatch.Stop();
}

void TLauncherRun::cmdPatchTerminated() {
  if (!FSequence) return;
  // The runner reports on the main thread from its own message window; an error here
  // is shown like any other event handler's.
  // A run whose child never started (any reason) patched nothing.
  const bool started = cmdPatch.ProcessInformation().dwProcessId != 0;
  try {
    FSequence->cmdPatchTerminated(started, FToolStartError);
  } catch (...) {
    ShowCurrentExceptionBox(FFrm != nullptr ? FFrm->Handle() : nullptr);
  }
}

}  // namespace cvl
