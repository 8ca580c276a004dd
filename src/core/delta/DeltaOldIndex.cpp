/*
 * Builds the old file's seed index in one pass and answers lookups from it. The constructor
 * doubles the stride from 8 until the block numbers fit 24 bits and the table fits the budget. It
 * then hashes each sampled seed into a slot picked by the hash's top bits; Find repeats that pick
 * and compares a tag taken from the hash's low bits.
 */
#include "core/delta/DeltaOldIndex.h"

#include <algorithm>
#include <cstring>

namespace cvl {
namespace {

constexpr std::uint64_t kMinTableBytes = 64ull << 20;
// Block numbers fit in 24 bits, leaving at least 8 bits of tag.
constexpr std::uint64_t kMaxBlocks = (1ull << 24) - 2;

int BitsFor(std::uint64_t value) {
  int bits = 0;
  while ((std::uint64_t{1} << bits) < value) ++bits;
  return bits;
}

std::uint64_t Word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

}  // namespace

std::uint64_t TDeltaOldIndex::Hash(const std::uint8_t* seed) {
  std::uint64_t h = Word(seed) * 0x9E3779B97F4A7C15ull;
  h ^= (Word(seed + 8) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 31;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return h;
}

TDeltaOldIndex::TDeltaOldIndex(TZipSource& oldFile) {
  const std::uint64_t size = oldFile.Size();
  if (size < kSeed) return;
  const std::uint64_t budget = std::max(kMinTableBytes, size / 16);
  std::uint64_t blocks = 0;
  for (;; FStride *= 2) {
    blocks = (size - kSeed) / FStride + 1;
    // Gives at least 1024 slots and at least twice as many slots as blocks.
    FSlotBits = std::max(10, BitsFor(2 * blocks));
    // Example: a 1 GiB file with a 64 MiB budget ends at stride 128, giving 8388608 blocks and
    // 2^24 four-byte slots, exactly the budget.
    if (blocks <= kMaxBlocks && (std::uint64_t{4} << FSlotBits) <= budget) break;
  }
  FBlockBits = BitsFor(blocks + 1);
  FSlots.assign(std::size_t{1} << FSlotBits, 0);

  // The old file in large pieces, each overlapping the next by a seed.
  constexpr std::size_t kPiece = 1 << 20;
  std::vector<std::uint8_t> piece(kPiece + kSeed);
  for (std::uint64_t block = 0; block < blocks;) {
    const std::uint64_t start = block * FStride;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece + kSeed, size - start));
    oldFile.ReadAt(start, reinterpret_cast<char*>(piece.data()), length);
    for (std::size_t at = 0; at + kSeed <= length && block < blocks; at += FStride, ++block) {
      const std::uint64_t hash = Hash(piece.data() + at);
      std::uint32_t& slot = FSlots[static_cast<std::size_t>(hash >> (64 - FSlotBits))];
      if (slot == 0) {
        const std::uint32_t tag = static_cast<std::uint32_t>(hash) << FBlockBits;
        // Stores block + 1, so a filled slot is never 0 and 0 can mean empty; a slot already
        // filled keeps its first seed.
        slot = tag | static_cast<std::uint32_t>(block + 1);
      }
    }
  }
}

bool TDeltaOldIndex::Find(std::uint64_t hash, std::uint64_t& oldPosition) const {
  if (FSlots.empty()) return false;
  const std::uint32_t slot = FSlots[static_cast<std::size_t>(hash >> (64 - FSlotBits))];
  if (slot == 0) return false;
  const std::uint32_t blockMask = (std::uint32_t{1} << FBlockBits) - 1;
  const std::uint32_t tag = static_cast<std::uint32_t>(hash) << FBlockBits;
  if ((slot & ~blockMask) != tag) return false;
  oldPosition = static_cast<std::uint64_t>((slot & blockMask) - 1) * FStride;
  return true;
}

}  // namespace cvl
