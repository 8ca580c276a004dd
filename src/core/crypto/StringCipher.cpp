/*
 * Encryption narrows the text to Latin-1, runs AES-CBC with the key text as both key and IV, then
 * Base64-encodes; decryption undoes these steps in reverse order.
 */
#include "core/crypto/StringCipher.h"

#include "core/crypto/Base64.h"
#include "core/text/Text.h"
#include "core/crypto/V1PakConvert.h"

namespace cvl {

std::u16string EncryptString(std::u16string_view text, std::string_view keyText) {
  return WidenLatin1(Base64Encode(AesEncryptCbc(NarrowLatin1(text), keyText, keyText)));
}

std::u16string DecryptString(std::u16string_view text, std::string_view keyText) {
  return WidenLatin1(AesDecryptCbc(Base64Decode(NarrowLatin1(text)), keyText, keyText));
}

}  // namespace cvl
