// The binary delta: how one version of a file is built from the one before it, by a
// program that reads the old file by position and never holds it whole.
//
// A delta is a header and three zlib streams (RFC 1950), all integers little-endian:
//   offset  size  field
//   0       8     magic "CVLDELT1"
//   8       8     old size
//   16      8     new size
//   24      32    old SHA-256 (the version the delta was made from)
//   56      32    new SHA-256 (the version it builds)
//   88      8     control stream's length, compressed
//   96      8     difference stream's length, compressed
//   104     8     extra stream's length, compressed
//   112           the control stream, then the difference stream, then the extra stream
// The control stream, once inflated, is a list of commands, each three numbers: an
// unsigned LEB128 "copy length" C, an unsigned LEB128 "insert length" I and a signed
// (zig-zag) LEB128 "seek" S. Starting with both positions at 0, each command writes
// C bytes new[p + k] = old[o + k] + diff[k] (mod 256), k < C, taking the next C bytes of
// the difference stream, then I bytes taken as they are from the extra stream; then the
// new position p has moved on C + I and the old position o moves on C + S. A delta is
// correct only when every copy lies within the old file, the old position never leaves
// it (0 <= o <= old size after every command), no two commands in a row write nothing,
// the new file ends exactly at the new size (the control stream ends with the command
// that reaches it), every stream is used up exactly, and the result's SHA-256 is the new
// one.
#pragma once

#include <cstdint>
#include <string>

#include "core/archive/ZipFiles.h"
#include "core/base/Exception.h"
#include "core/crypto/EcdsaP256.h"

namespace cvl {

inline constexpr char kDeltaMagic[] = "CVLDELT1";
inline constexpr std::uint64_t kDeltaHeaderSize = 112;

// A delta that is damaged, hostile, or not for the file it is applied to; the message is
// the reason.
class EDeltaError : public Exception {
 public:
  explicit EDeltaError(std::u16string reason) : Exception("EDeltaError", std::move(reason)) {}
};

struct TDeltaHeader {
  std::uint64_t OldSize = 0;
  std::uint64_t NewSize = 0;
  TSha256Digest OldSha256{};
  TSha256Digest NewSha256{};
  std::uint64_t ControlLength = 0;
  std::uint64_t DifferenceLength = 0;
  std::uint64_t ExtraLength = 0;
};

// The header of the delta lying at [offset, offset + length) of `source`; EDeltaError
// when it is no delta or its streams do not fit in `length` exactly.
TDeltaHeader ReadDeltaHeader(TZipSource& source, std::uint64_t offset, std::uint64_t length);

// The header's 112 bytes.
std::string DeltaHeaderBytes(const TDeltaHeader& header);

}  // namespace cvl
