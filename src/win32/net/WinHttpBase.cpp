/*
 * Turns a failed WinHTTP call into EHttpError naming the step and the system's message for
 * GetLastError.
 */
#include "win32/net/WinHttpBase.h"

#include "core/text/Text.h"
#include "win32/base/SystemError.h"

namespace cvl {

void FailLastError(std::u16string_view step) {
  const DWORD code = ::GetLastError();
  std::u16string text = SystemErrorMessage(code);
  // A code without system text is shown by its number.
  if (text.empty()) text = u"error " + IntToText(code);
  throw EHttpError(std::u16string(step) + u": " + text);
}

HINTERNET Check(HINTERNET handle, std::u16string_view step) {
  if (handle == nullptr) FailLastError(step);
  return handle;
}

void Check(BOOL ok, std::u16string_view step) {
  if (!ok) FailLastError(step);
}

}  // namespace cvl
