/*
 * Converts SHA-256 digests to and from 64-character hex text, and hashes an in-memory buffer
 * through the platform hash from CreateSha256.
 */
#include "core/crypto/Sha256Text.h"

#include <memory>

namespace cvl {

std::string DigestHex(const TSha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // The high nibble comes first, so the byte 0xA5 becomes "a5".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

std::optional<TSha256Digest> DigestFromHex(std::string_view text) {
  TSha256Digest digest{};
  // Any length other than 64 is refused before a character is examined; a non-hex character
  // anywhere also gives nullopt.
  if (text.size() != digest.size() * 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

TSha256Digest Sha256Of(std::string_view bytes) {
  const std::unique_ptr<TSha256> hash = CreateSha256();
  // The whole buffer goes in one Update call. Finish uses up the hash object, which is freed on
  // return.
  hash->Update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return hash->Finish();
}

}  // namespace cvl
