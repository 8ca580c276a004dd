/*
 * Builds launcher errors with their UTF-8 what() text made once, and turns whichever exception is
 * being handled into message text.
 */
#include "core/base/Exception.h"

#include <utility>

#include "core/text/Text.h"

namespace cvl {

Exception::Exception(std::string className, std::u16string message)
    : FClassName(std::move(className)), FMessage(std::move(message)), FWhat(Utf16ToUtf8(FMessage)) {}

std::u16string CurrentErrorText() noexcept {
  try {
    try {
      // Rethrows the handled exception so the clauses below can tell its kind.
      throw;
    } catch (const Exception& error) {
      return error.Message();
    } catch (const std::exception& error) {
      return Utf8ToUtf16(error.what());
    } catch (...) {
      return u"Unknown exception";
    }
  } catch (...) {
    return {};  // no memory left even for the text
  }
}

}  // namespace cvl
