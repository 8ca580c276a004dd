// The string cipher: the AES block, CBC chaining with our partial block and padding
// rules, the lenient Base64, and the text operations on top.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/crypto/AesBlock.h"
#include "core/crypto/Base64.h"
#include "core/base/Exception.h"
#include "core/crypto/StringCipher.h"
#include "core/text/Text.h"
#include "core/crypto/V1PakConvert.h"

namespace cvl {
namespace {

// Tests the AES-128 block against a FIPS-197 vector, Base64 against RFC 4648 vectors and its
// lenient decoding, and the string cipher built on AES-CBC with ServerKeyText or UserKeyText.
// FromHex reads two hex digits per byte for 16 bytes, and Block takes the first 16 bytes of a
// string, so tests can recompute expected bytes from the block cipher alone. The CBC tests rebuild
// the chaining, the partial-tail XOR and the padding removal by hand and compare them with
// AesEncryptCbc and AesDecryptCbc. The random tests use fixed mt19937 seeds, so every run sees the
// same inputs.
TAesBlockBytes FromHex(std::string_view hex) {
  TAesBlockBytes out{};
  for (std::size_t i = 0; i < 16; ++i) {
    out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i * 2, 2)), nullptr, 16));
  }
  return out;
}

std::string Bytes(const TAesBlockBytes& block) { return std::string(block.begin(), block.end()); }

// The caller must pass at least 16 bytes; given a key text, this yields the key or IV from its
// first 16 characters.
TAesBlockBytes Block(std::string_view bytes) {
  TAesBlockBytes out{};
  std::copy_n(bytes.begin(), 16, out.begin());
  return out;
}

TEST(AesBlock, Fips197Vector) {
  const auto cipher = CreateAes128Block(FromHex("000102030405060708090a0b0c0d0e0f"));
  const auto plain = FromHex("00112233445566778899aabbccddeeff");
  const auto expected = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(cipher->Encrypt(plain), expected);
  EXPECT_EQ(cipher->Decrypt(expected), plain);
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  // Each pair is checked in both directions.
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded) << plain;
    EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
  }
  std::string all;
  // Every byte value 0..255 must round-trip, including those that are negative as char.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(Base64Decode(Base64Encode(all)), all);
}

// As a worked example, in "Zm 9" the blank counts as 0, so the values are 25, 38, 0, 61. The bits
// 011001 100110 000000 111101 regroup into 0x66 0x60 0x3D, which is "f`=".
TEST(Base64, LenientDecoding) {
  const std::pair<const char*, std::string> cases[] = {
      {"Zm9vY", "foo"},          // one trailing character ignored
      {"Zm9vYmF", "foo"},        // three trailing characters ignored
      {"Zg=", ""},               // fewer than four characters: nothing
      {"Zg==Zm9v", "ffoo"},      // "=" does not end the decoding
      {"Zm=v", "f"},             // a marker in the third place ends the group after one byte
      {"A!A=", std::string("\0\0", 2)},  // outside the alphabet: keeps its place, counts as 0
      {"Zm 9", "f`="},            // a blank is not skipped: it counts as 0
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(Base64Decode(text), bytes) << text;
  }
}

TEST(StringCipher, KeyTexts) {
  // Both key texts are 44 characters ending in "="; a later test shows that only their first 16
  // characters are used.
  EXPECT_EQ(ServerKeyText.size(), 44u);
  EXPECT_EQ(UserKeyText.size(), 44u);
  EXPECT_EQ(ServerKeyText.back(), '=');
  EXPECT_EQ(UserKeyText.back(), '=');
}

TEST(StringCipher, LengthOfTheProtectedForm) {
  // Padding always adds 1 to 16 bytes, and Base64 then turns each 3 bytes into 4 characters. So 15
  // characters become 16 bytes and 24 characters, while 16 characters become 32 bytes and 44
  // characters.
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 24}, {1, 24}, {15, 24}, {16, 44}, {17, 44}, {31, 44}, {32, 64}};
  for (const auto& [plainLength, protectedLength] : cases) {
    const std::u16string text(plainLength, u'x');
    EXPECT_EQ(EncryptString(text, ServerKeyText).size(), protectedLength) << plainLength;
  }
}

TEST(StringCipher, RoundTripsEveryLatin1TextWithEitherKey) {
  // Fixed seed 7; lengths 0 to 70 cover empty text, whole blocks and partial blocks.
  std::mt19937 random(7);
  for (const auto key : {ServerKeyText, UserKeyText}) {
    for (std::size_t length = 0; length <= 70; ++length) {
      std::u16string text;
      for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(random() % 256));
      const std::u16string sealed = EncryptString(text, key);
      EXPECT_EQ(DecryptString(sealed, key), text) << length;
    }
  }
}

TEST(StringCipher, ServerAndUserKeysDiffer) {
  // The same text under the two keys must give different protected forms.
  EXPECT_NE(EncryptString(u"127.0.0.1", ServerKeyText), EncryptString(u"127.0.0.1", UserKeyText));
}

TEST(StringCipher, CodeUnitAboveLatin1ComesBackAsItsLowByte) {
  // U+0141 is narrowed to its low byte 0x41, "A", before encryption, so both texts below encrypt
  // identically.
  EXPECT_EQ(DecryptString(EncryptString(u"\u0141", ServerKeyText), ServerKeyText), u"A");
  EXPECT_EQ(EncryptString(u"\u0141\u00e9", ServerKeyText), EncryptString(u"A\u00e9", ServerKeyText));
}

TEST(StringCipher, OnlyTheFirst16CharactersOfTheKeyCount) {
  // This key shares the first 16 characters and keeps the length of 44; a bare 16-character key
  // must give the same result too.
  const std::string other = std::string(ServerKeyText.substr(0, 16)) + std::string(28, 'Q');
  EXPECT_EQ(EncryptString(u"patch", ServerKeyText), EncryptString(u"patch", other));
  EXPECT_EQ(EncryptString(u"patch", ServerKeyText.substr(0, 16)), EncryptString(u"patch", ServerKeyText));
}

TEST(StringCipher, ShortOrEmptyTextFails) {
  // Under four Base64 characters decode to no bytes, and decrypting nothing must throw
  // EDecryptError.
  for (const char16_t* text : {u"", u"Q", u"QU", u"QUJ"}) {
    EXPECT_THROW(DecryptString(text, ServerKeyText), EDecryptError) << NarrowLatin1(text);
  }
}

TEST(StringCipher, CharactersAfterTheLastWholeGroupAreIgnored) {
  const std::u16string sealed = EncryptString(u"hello", ServerKeyText);
  // One to three characters past the last whole group of four are dropped by the lenient decoder,
  // even "!".
  for (const char16_t* extra : {u"A", u"AB", u"A=!"}) {
    EXPECT_EQ(DecryptString(sealed + extra, ServerKeyText), u"hello");
  }
}

TEST(AesCbc, PaddingValueIsTakenUnchecked) {
  // The first two cipher blocks of a padded encryption decrypt to exactly the two
  // plain blocks, so the last plain byte chooses what is removed.
  std::string plain(32, 'p');
  plain[31] = 0;
  // substr(0, 32) drops the third block, which is all padding, so the last plain byte becomes the
  // padding count. With 20 of 32 bytes removed, 12 remain.
  std::string cipher = AesEncryptCbc(plain, ServerKeyText, ServerKeyText).substr(0, 32);
  EXPECT_EQ(AesDecryptCbc(cipher, ServerKeyText, ServerKeyText), plain) << "a last byte of 0 removes nothing";

  plain[31] = 20;
  cipher = AesEncryptCbc(plain, ServerKeyText, ServerKeyText).substr(0, 32);
  EXPECT_EQ(AesDecryptCbc(cipher, ServerKeyText, ServerKeyText), plain.substr(0, 12)) << "20 removes 20 bytes";

  plain[31] = 33;
  cipher = AesEncryptCbc(plain, ServerKeyText, ServerKeyText).substr(0, 32);
  EXPECT_THROW(AesDecryptCbc(cipher, ServerKeyText, ServerKeyText), EDecryptError) << "more than the length";

  plain[31] = 32;
  cipher = AesEncryptCbc(plain, ServerKeyText, ServerKeyText).substr(0, 32);
  EXPECT_EQ(AesDecryptCbc(cipher, ServerKeyText, ServerKeyText), "") << "exactly the length";
}

TEST(AesCbc, TrailingPartialBlockIsXoredWithTheEncryptedLastBlock) {
  // Both the key and the IV come from the first 16 characters of the key text.
  const auto block = CreateAes128Block(Block(ServerKeyText));
  const TAesBlockBytes iv = Block(ServerKeyText);

  // 20 bytes: one whole block, then 4 bytes XORed with E(C1).
  const std::string c1 = AesEncryptCbc("sixteen bytes!!!", ServerKeyText, ServerKeyText).substr(0, 16);
  const TAesBlockBytes stream = block->Encrypt(Block(c1));
  std::string tail = "\x11\x22\x33";
  // stream[3] XOR stream[3] is 0, and a padding count of 0 keeps all 20 bytes.
  tail.push_back(static_cast<char>(stream[3]));  // so the last output byte is 0: nothing removed
  const std::string out = AesDecryptCbc(c1 + tail, ServerKeyText, ServerKeyText);
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out.substr(0, 16), "sixteen bytes!!!");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<std::uint8_t>(out[16 + i]), static_cast<std::uint8_t>(tail[i] ^ stream[i]));
  }

  // Fewer than 16 bytes: XORed with E(iv).
  const TAesBlockBytes ivStream = block->Encrypt(iv);
  std::string shortData = "ab";
  // The third byte decrypts to 1, so one byte is removed and two remain.
  shortData.push_back(static_cast<char>(ivStream[2] ^ 1));  // last output byte 1
  const std::string shortOut = AesDecryptCbc(shortData, ServerKeyText, ServerKeyText);
  ASSERT_EQ(shortOut.size(), 2u);
  EXPECT_EQ(static_cast<std::uint8_t>(shortOut[0]), static_cast<std::uint8_t>('a' ^ ivStream[0]));
  EXPECT_EQ(static_cast<std::uint8_t>(shortOut[1]), static_cast<std::uint8_t>('b' ^ ivStream[1]));
}

// The expected value is rebuilt by hand. A whole 16-byte block of plain text gets a full block of
// 0x10 padding; each block is XORed with the previous cipher block, starting from the key as IV,
// and then encrypted.
TEST(AesCbc, EncryptionChainsBlocksWithTheKeyAsIv) {
  const auto block = CreateAes128Block(Block(ServerKeyText));
  TAesBlockBytes chain = Block(ServerKeyText);
  const std::string plain = "0123456789abcdef";
  std::string expected;
  std::string padded = plain + std::string(16, '\x10');
  for (std::size_t offset = 0; offset < padded.size(); offset += 16) {
    TAesBlockBytes b = Block(std::string_view(padded).substr(offset));
    for (std::size_t i = 0; i < 16; ++i) b[i] ^= chain[i];
    chain = block->Encrypt(b);
    expected += Bytes(chain);
  }
  EXPECT_EQ(AesEncryptCbc(plain, ServerKeyText, ServerKeyText), expected);
}

TEST(StringCipher, HostileInputRaisesOrDecodesButNeverCrashes) {
  std::mt19937 random(11);
  // The alphabet mixes Base64 characters with blanks, line breaks, "!" and "é", so inputs hit both
  // the lenient rules and the padding check.
  const std::u16string alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \r\n!\u00e9";
  int failures = 0;
  for (int round = 0; round < 2000; ++round) {
    std::u16string text;
    const std::size_t length = random() % 90;
    for (std::size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % alphabet.size()]);
    try {
      const std::u16string plain = DecryptString(text, ServerKeyText);
      // Base64 yields at most 3 bytes per 4 characters, so decoded text is never longer than its
      // input.
      EXPECT_LE(plain.size(), text.size());
    } catch (const EDecryptError&) {
      ++failures;
    }
  }
  // At least one of the 2000 seeded inputs must be refused, which shows that the refusal path is
  // reached.
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace cvl
