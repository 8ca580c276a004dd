/*
 * Reads and writes the 112-byte delta header at fixed offsets, with 64-bit fields little-endian
 * and digests as 32 raw bytes. ReadDeltaHeader checks the magic and that the three stream lengths
 * fill the delta after the header exactly; DeltaHeaderBytes lays out the same fields in the same
 * order.
 */
#include "core/delta/DeltaFormat.h"

#include <cstring>

namespace cvl {
namespace {

std::uint64_t Get64(const char* bytes) {
  std::uint64_t value = 0;
  // Goes from the last byte down, so byte 0 ends up lowest.
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

void Put64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutDigest(std::string& out, const TSha256Digest& digest) {
  out.append(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

TDeltaHeader ReadDeltaHeader(TZipSource& source, std::uint64_t offset, std::uint64_t length) {
  // Checked before reading, so the fixed 112-byte read stays inside the delta.
  if (length < kDeltaHeaderSize) throw EDeltaError(u"the delta is shorter than its header");
  char bytes[kDeltaHeaderSize];
  source.ReadAt(offset, bytes, sizeof bytes);
  if (std::memcmp(bytes, kDeltaMagic, 8) != 0) throw EDeltaError(u"the file is no delta");
  TDeltaHeader header;
  header.OldSize = Get64(bytes + 8);
  header.NewSize = Get64(bytes + 16);
  std::memcpy(header.OldSha256.data(), bytes + 24, 32);
  std::memcpy(header.NewSha256.data(), bytes + 56, 32);
  header.ControlLength = Get64(bytes + 88);
  header.DifferenceLength = Get64(bytes + 96);
  header.ExtraLength = Get64(bytes + 104);
  // Summed without overflow: each length must fit in what is left after the ones before.
  std::uint64_t left = length - kDeltaHeaderSize;
  // Example: length 200 leaves 88; a control length of 50 leaves 38, and a difference length of 40
  // then throws.
  for (std::uint64_t part : {header.ControlLength, header.DifferenceLength, header.ExtraLength}) {
    if (part > left) throw EDeltaError(u"the delta's streams reach past its end");
    left -= part;
  }
  if (left != 0) throw EDeltaError(u"the delta has bytes after its streams");
  return header;
}

std::string DeltaHeaderBytes(const TDeltaHeader& header) {
  // Takes only the magic's 8 characters, without the string's terminator.
  std::string out(kDeltaMagic, 8);
  Put64(out, header.OldSize);
  Put64(out, header.NewSize);
  PutDigest(out, header.OldSha256);
  PutDigest(out, header.NewSha256);
  Put64(out, header.ControlLength);
  Put64(out, header.DifferenceLength);
  Put64(out, header.ExtraLength);
  return out;
}

}  // namespace cvl
