// One launcher run: the creation handler, the start-up sequence and the patch tool's
// console runner, wired to the status window's events.
#pragma once

#include <memory>

#include "app/FrmMain.h"
#include "core/config/LauncherSettings.h"
#include "core/update/UpdateSequence.h"
#include "core/signing/UpdateSignatures.h"
#include "win32/platform/Win32UpdatePlatform.h"
#include "win32/process/DosCommand.h"

namespace cvl {

class TRunLock;

class TLauncherRun {
 public:
  // `runLock` is the run's lock, held by the caller; `successor` when this copy was
  // started by another to carry its run on (it then never asks for elevation).
  TLauncherRun(TRunLock& runLock, bool successor);
  // A patch tool still running when the program ends is stopped without its end
  // handling: the window it would report to is gone.
  ~TLauncherRun();
  TLauncherRun(const TLauncherRun&) = delete;
  TLauncherRun& operator=(const TLauncherRun&) = delete;

  // The window's hooks; the run must outlive the window.
  TFrmMainHooks Hooks();

 private:
  void FormCreate();
  // Starts this program once more through the elevation prompt, with the same
  // parameters and the successor switch; true when that copy now does the run. Else
  // the reason goes into the settings' write problem.
  bool StartElevatedCopy();
  TUpdateSequence& Sequence(TFrmMain& frm);
  void FormClose();
  void cmdPatchTerminated();

  const bool FSuccessor;
  bool FEndBeforeShow = false;  // an elevated copy does the run
  TDosCommand cmdPatch;
  std::u16string FToolStartError;  // why the runner could not start the patch tool
  TUpdateSignatures FSignatures{EmbeddedUpdateKeys()};
  TWin32UpdatePlatform FPlatform;
  TLauncherSettings FSettings;  // what the creation handler read
  TFrmMain* FFrm = nullptr;
  std::unique_ptr<TUpdateSequence> FSequence;
};

}  // namespace cvl
