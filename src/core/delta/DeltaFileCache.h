// A file read by position through a small cache of blocks, for the encoder: it walks
// both files mostly forward but checks and extends matches anywhere in the old one, and
// must not hold either file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/archive/ZipFiles.h"

namespace cvl {

class TDeltaFileCache {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;

  // Holds at most `blocks` (a power of two) blocks of `file`.
  TDeltaFileCache(TZipSource& file, std::size_t blocks);

  std::uint64_t Size() const { return FSize; }
  // The bytes from `position` (< Size()) to the end of its block or of the file, at
  // least one; valid until the next call.
  const std::uint8_t* At(std::uint64_t position, std::size_t& available);
  // Copies [position, position + size) (within the file) to `out`.
  void Copy(std::uint64_t position, std::size_t size, std::uint8_t* out);

 private:
  TZipSource& FFile;
  const std::uint64_t FSize;
  std::vector<std::uint8_t> FBytes;
  std::vector<std::uint64_t> FHeld;  // the block each slot holds, ~0 for none
};

}  // namespace cvl
