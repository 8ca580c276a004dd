// Files in memory for the delta tests: content made from a seed, deltas made and applied
// in memory, and hand-made deltas from their streams.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "core/archive/ZipFiles.h"
#include "core/crypto/EcdsaP256.h"
#include "core/delta/DeltaDecoder.h"
#include "core/delta/DeltaEncoder.h"
#include "core/delta/DeltaFormat.h"
#include "core/delta/DeltaNumbers.h"

namespace cvl::test {

// `size` bytes that repeat nowhere (a seeded generator).
inline std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

inline TSha256Digest Sha256Of(std::string_view bytes) {
  const auto hash = CreateSha256();
  hash->Update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return hash->Finish();
}

// An output that keeps what it is given.
class TStringOutput final : public TZipOutput {
 public:
  void Write(std::string_view data) override { Bytes.append(data); }
  void Flush() override {}
  void Close() override {}
  std::string Bytes;
};

inline std::string Encode(const std::string& oldBytes, const std::string& newBytes) {
  const auto oldFile = MemoryZipSource(oldBytes);
  const auto newFile = MemoryZipSource(newBytes);
  TStringOutput delta;
  const std::uint64_t length = EncodeDelta({*oldFile, Sha256Of(oldBytes)}, {*newFile, Sha256Of(newBytes)}, delta);
  if (length != delta.Bytes.size()) throw std::logic_error("EncodeDelta returned another length than it wrote");
  return delta.Bytes;
}

inline std::string Apply(const std::string& oldBytes, const std::string& delta) {
  const auto oldFile = MemoryZipSource(oldBytes);
  const auto deltaFile = MemoryZipSource(delta);
  TStringOutput output;
  ApplyDelta(*oldFile, *deltaFile, 0, delta.size(), output);
  return output.Bytes;
}

inline std::string Deflate(std::string_view bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
            static_cast<uLong>(bytes.size()), 9);
  out.resize(size);
  return out;
}

// One command of a hand-made control stream.
inline std::string Command(std::uint64_t copy, std::uint64_t insert, std::int64_t seek) {
  std::string bytes;
  AppendLeb128(bytes, copy);
  AppendLeb128(bytes, insert);
  AppendLeb128(bytes, ZigZag(seek));
  return bytes;
}

// A delta from its three compressed streams and the header's fields.
inline std::string DeltaOf(TDeltaHeader header, const std::string& control, const std::string& difference,
                           const std::string& extra) {
  header.ControlLength = control.size();
  header.DifferenceLength = difference.size();
  header.ExtraLength = extra.size();
  return DeltaHeaderBytes(header) + control + difference + extra;
}

}  // namespace cvl::test
