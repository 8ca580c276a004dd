// Any text handed to DecryptString either decrypts or raises EDecryptError.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/Exception.h"
#include "core/crypto/StringCipher.h"
#include "core/text/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // WidenLatin1 makes one UTF-16 unit of each input byte, so any byte sequence becomes a text to
  // decrypt.
  const std::u16string text = cvl::WidenLatin1(std::string(reinterpret_cast<const char*>(data), size));
  // Both keys are tried. A result longer than the input's byte count traps, while an EDecryptError
  // is the accepted refusal.
  for (const auto key : {cvl::ServerKeyText, cvl::UserKeyText}) {
    try {
      const std::u16string plain = cvl::DecryptString(text, key);
      if (plain.size() > size) __builtin_trap();
    } catch (const cvl::EDecryptError&) {
    }
  }
  return 0;
}
