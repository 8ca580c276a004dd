// Where the old file's content lies, for the encoder: the hash of a seed (a few bytes) at
// every stride-th position of the old file, in a table of 32-bit entries (a block number
// and a few bits more of the hash, so that most false hits are told apart without reading
// the old file). The stride grows with the file so that the table stays about a
// sixteenth of it (at least 64 MB may be taken); where two seeds meet in one slot the
// first stays, so a long run of one content keeps its first place.
#pragma once

#include <cstdint>
#include <vector>

#include "core/delta/DeltaFileCache.h"

namespace cvl {

class TDeltaOldIndex {
 public:
  static constexpr std::size_t kSeed = 16;

  // Reads the whole old file once, by position.
  explicit TDeltaOldIndex(TZipSource& oldFile);

  std::uint32_t Stride() const { return FStride; }
  // The hash of the kSeed bytes at `seed`.
  static std::uint64_t Hash(const std::uint8_t* seed);
  // The old position of a seed that may have this hash; false when none has.
  bool Find(std::uint64_t hash, std::uint64_t& oldPosition) const;

 private:
  std::uint32_t FStride = 8;
  int FSlotBits = 0;
  int FBlockBits = 0;
  std::vector<std::uint32_t> FSlots;  // block + 1 in the low bits, the tag above; 0 empty
};

}  // namespace cvl
