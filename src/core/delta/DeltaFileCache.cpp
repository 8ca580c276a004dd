/*
 * Reads a file by position through a direct-mapped cache of 64 KiB blocks. Each block has one
 * slot, its number modulo the slot count, and At loads the whole block into that slot when another
 * block sits there; Copy joins At's pieces across block borders.
 */
#include "core/delta/DeltaFileCache.h"

#include <algorithm>
#include <cstring>

namespace cvl {

TDeltaFileCache::TDeltaFileCache(TZipSource& file, std::size_t blocks)
    : FFile(file), FSize(file.Size()), FBytes(blocks * kBlock), FHeld(blocks, ~std::uint64_t{0}) {}

const std::uint8_t* TDeltaFileCache::At(std::uint64_t position, std::size_t& available) {
  const std::uint64_t block = position / kBlock;
  // The mask works as a modulo only because the slot count is a power of two.
  const std::size_t slot = static_cast<std::size_t>(block & (FHeld.size() - 1));
  std::uint8_t* bytes = FBytes.data() + slot * kBlock;
  const std::uint64_t start = block * kBlock;
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, FSize - start));
  if (FHeld[slot] != block) {
    // The slot is marked empty first, so a ReadAt that throws leaves no slot claiming the block.
    FHeld[slot] = ~std::uint64_t{0};
    FFile.ReadAt(start, reinterpret_cast<char*>(bytes), length);
    FHeld[slot] = block;
  }
  const std::size_t inside = static_cast<std::size_t>(position - start);
  available = length - inside;
  return bytes + inside;
}

void TDeltaFileCache::Copy(std::uint64_t position, std::size_t size, std::uint8_t* out) {
  while (size > 0) {
    std::size_t available = 0;
    const std::uint8_t* bytes = At(position, available);
    const std::size_t piece = std::min(available, size);
    std::memcpy(out, bytes, piece);
    out += piece;
    position += piece;
    size -= piece;
  }
}

}  // namespace cvl
