// The numbers of a delta's control stream (DeltaFormat.h): unsigned LEB128, seven bits a
// byte from the lowest, the high bit set on every byte but the last; a seek is zig-zag
// coded first (0, -1, 1, -2, ... as 0, 1, 2, 3, ...), so that small backward seeks stay
// short too.
#pragma once

#include <cstdint>
#include <string>

namespace cvl {

// At most ten bytes carry 64 bits.
inline constexpr int kMaxLeb128Bytes = 10;

inline void AppendLeb128(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

inline std::uint64_t ZigZag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0);
}

// A zig-zag seek as its direction and distance, so that no seek of any size overflows.
struct TSeek {
  bool Backward = false;
  std::uint64_t Distance = 0;
};

inline TSeek UnZigZag(std::uint64_t coded) {
  if (coded & 1) return {true, (coded >> 1) + 1};
  return {false, coded >> 1};
}

}  // namespace cvl
