#include "win32/base/InUseRetry.h"

#include "win32/base/MessagePump.h"

namespace cvl {
namespace {

// The pauses between tries: about five seconds in all, short ones first since most
// holders (a scanner) let go within a moment.
constexpr DWORD kPausesMs[] = {20, 50, 100, 200, 400, 700, 1000, 1200, 1500};

// Waits `ms`, letting this thread's messages run meanwhile.
void Pause(DWORD ms) {
  const ULONGLONG end = ::GetTickCount64() + ms;
  for (ULONGLONG now = ::GetTickCount64(); now < end; now = ::GetTickCount64()) {
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(end - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    ProcessMessages();
  }
}

}  // namespace

bool MayBeInUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_USER_MAPPED_FILE;
}

bool RetryWhileInUse(const std::function<bool()>& step) {
  for (const DWORD pause : kPausesMs) {
    if (step()) return true;
    const DWORD error = ::GetLastError();
    if (!MayBeInUse(error)) return false;
    Pause(pause);
    ::SetLastError(error);
  }
  return step();
}

}  // namespace cvl
