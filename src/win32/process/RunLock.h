// One launcher run at a time for a launcher's folder, across the sessions and desktops of
// the machine: a named mutex held for the run. The gate's window search cannot see a
// copy started a moment ago, another session's copy, or one passed with "/AUTOLAUNCH";
// the lock sees them all.
#pragma once

#include <windows.h>

#include <string>

#include "win32/base/ScopedHandle.h"

namespace cvl {

class TRunLock {
 public:
  // The lock of the launcher in `programDirectory` (copies of one launcher file, however
  // started, share it; launchers in other folders have their own).
  explicit TRunLock(const std::u16string& programDirectory);
  ~TRunLock() { Release(); }
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

  // Takes the lock, waiting up to `waitMs` for the copy that holds it to end or let go
  // (a copy that died lets go at once); false when it is still held then. A system that
  // makes no such lock at all lets the run go on rather than never.
  bool Acquire(DWORD waitMs);
  // Lets the next copy run; on the thread that acquired it.
  void Release();
  bool Held() const { return FHeld; }

  // The mutex's name: the global namespace, and the program's folder as a number.
  static std::wstring NameFor(const std::u16string& programDirectory);

 private:
  std::wstring FName;
  TScopedHandle FMutex;
  bool FHeld = false;
};

}  // namespace cvl
