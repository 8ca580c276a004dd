#include "win32/process/RunLock.h"

#include <cstdint>
#include <cwchar>

#include "core/text/Text.h"
#include "win32/base/WinText.h"

namespace cvl {
namespace {

// How often a copy that may not open the mutex (made by a copy with other rights) looks
// whether it is gone.
constexpr DWORD kPollMs = 100;

}  // namespace

TRunLock::TRunLock(const std::u16string& programDirectory) : FName(NameFor(programDirectory)) {}

std::wstring TRunLock::NameFor(const std::u16string& programDirectory) {
  // FNV-1a over the folder as the system compares paths: letters a to z in upper case.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char16_t c : UpperAscii(programDirectory)) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 0x100000001b3ULL;
  }
  wchar_t digits[17] = {};
  std::swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
  return L"Global\\CVLauncher.Run." + std::wstring(digits);
}

bool TRunLock::Acquire(DWORD waitMs) {
  if (FHeld) return true;
  const ULONGLONG end = ::GetTickCount64() + waitMs;
  for (;;) {
    FMutex.Reset(::CreateMutexW(nullptr, FALSE, FName.c_str()));
    if (FMutex) {
      const ULONGLONG now = ::GetTickCount64();
      const DWORD result = ::WaitForSingleObject(FMutex.Get(), now < end ? static_cast<DWORD>(end - now) : 0);
      FHeld = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
      if (!FHeld) FMutex.Close();
      return FHeld;
    }
    if (::GetLastError() != ERROR_ACCESS_DENIED) return true;
    // Held by a copy whose mutex this one may not even open (an elevated copy's, seen
    // from a copy without its rights): wait for it to go.
    if (::GetTickCount64() >= end) return false;
    ::Sleep(kPollMs);
  }
}

void TRunLock::Release() {
  if (FHeld) ::ReleaseMutex(FMutex.Get());
  FHeld = false;
  FMutex.Close();
}

}  // namespace cvl
