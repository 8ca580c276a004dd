// What the WinHTTP code shares: the owner of its handles and the checks that turn a
// failed call into the query's error.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <string_view>

#include "win32/base/ScopedHandle.h"
#include "win32/net/HttpError.h"

namespace cvl {

// A session, connection or request of WinHTTP.
struct TInternetHandleTraits {
  using THandle = HINTERNET;
  static HINTERNET NullHandle() { return nullptr; }
  static bool IsValid(HINTERNET handle) { return handle != nullptr; }
  static bool Close(HINTERNET handle) { return ::WinHttpCloseHandle(handle) != FALSE; }
};
using TInternetHandle = TGenericScopedHandle<TInternetHandleTraits>;

// Raises EHttpError naming `step` and the system's text for the last error.
[[noreturn]] void FailLastError(std::u16string_view step);
// The handle, or EHttpError for `step` when it is null.
HINTERNET Check(HINTERNET handle, std::u16string_view step);
// EHttpError for `step` when the call failed.
void Check(BOOL ok, std::u16string_view step);

}  // namespace cvl
