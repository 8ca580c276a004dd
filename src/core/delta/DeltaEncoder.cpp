#include "core/delta/DeltaEncoder.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/delta/DeltaFileCache.h"
#include "core/delta/DeltaFormat.h"
#include "core/delta/DeltaNumbers.h"
#include "core/delta/DeltaOldIndex.h"
#include "core/delta/DeltaStreamWriter.h"

namespace cvl {
namespace {

struct TScratch {
  std::u16string Prefix;
  std::u16string Suffix;
};

std::u16string ScratchPath(const TScratch& scratch, std::u16string_view stream) {
  return scratch.Prefix.empty() ? std::u16string() : scratch.Prefix + std::u16string(stream) + scratch.Suffix;
}

// How far the score of an approximate match (one up for an equal byte, one down for
// another) may fall below its best before the match is taken to have ended: a burst of
// changes shorter than this is carried in the difference stream.
constexpr std::int64_t kTolerance = 48;
// Written to the streams in pieces of this size.
constexpr std::size_t kPiece = 64 * 1024;
// Seeds looked up in vain before the search for a match starts to step faster.
constexpr std::uint64_t kPatience = 256;
constexpr std::uint64_t kLongestStep = 9;
// A gap this short between two matches at the same shift stays inside one copy.
constexpr std::uint64_t kFoldedGap = 256;

std::uint64_t Word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

class TEncoder {
 public:
  TEncoder(TZipSource& oldFile, TZipSource& newFile, const TScratch& scratch)
      : Control(ScratchPath(scratch, u".control")),
        Difference(ScratchPath(scratch, u".difference")),
        Extra(ScratchPath(scratch, u".extra")),
        FOld(oldFile, 256),
        FNew(newFile, 64),
        FIndex(oldFile),
        FOldSize(oldFile.Size()),
        FNewSize(newFile.Size()) {}

  void Run() {
    // The copy under way: new bytes [FCopyStart, FCopyEnd) from old ones FShift further,
    // written to the difference stream up to FWritten.
    while (true) {
      ExtendForward();
      std::uint64_t start = 0;
      std::int64_t shift = 0;
      const bool found = FindAnchor(FCopyEnd, start, shift);
      if (found && shift == FShift && start - FCopyEnd <= kFoldedGap) {
        // The same copy again after a few changed bytes: carried on through them.
        FCopyEnd = start;
        continue;
      }
      const std::uint64_t insertEnd = found ? start : FNewSize;
      EndCommand(insertEnd, found ? static_cast<std::int64_t>(start) + shift : static_cast<std::int64_t>(FCopyEnd) + FShift);
      if (!found) break;
      FCopyStart = FCopyEnd = FWritten = start;
      FShift = shift;
    }
  }

  TDeltaStreamWriter Control, Difference, Extra;

 private:
  std::uint64_t OldEndFor(std::int64_t shift) const {
    // The new position where the old file ends at this shift.
    const std::int64_t end = static_cast<std::int64_t>(FOldSize) - shift;
    return end < 0 ? 0 : std::min<std::uint64_t>(FNewSize, static_cast<std::uint64_t>(end));
  }

  // Contiguous bytes of the new file at `position`, at least `want` of them when the file
  // holds them: straight from the cache or copied into `scratch`.
  const std::uint8_t* NewBytes(std::uint64_t position, std::size_t want, std::size_t& available, std::uint8_t* scratch) {
    const std::uint8_t* bytes = FNew.At(position, available);
    if (available >= want) return bytes;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(want, FNewSize - position));
    FNew.Copy(position, length, scratch);
    available = length;
    return scratch;
  }
  const std::uint8_t* OldBytes(std::uint64_t position, std::size_t want, std::size_t& available, std::uint8_t* scratch) {
    const std::uint8_t* bytes = FOld.At(position, available);
    if (available >= want) return bytes;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(want, FOldSize - position));
    FOld.Copy(position, length, scratch);
    available = length;
    return scratch;
  }

  // Carries the copy on from FCopyEnd for as long as the bytes at the same shift mostly
  // agree, and ends it where they agreed best. Writes the difference as it goes.
  void ExtendForward() {
    const std::uint64_t limit = OldEndFor(FShift);
    std::uint64_t at = FCopyEnd;
    std::int64_t score = 0, best = 0;
    std::uint64_t bestEnd = at;
    while (at < limit && score >= best - kTolerance) {
      // As far as both caches' blocks reach, with no copy.
      std::size_t newAvailable = 0, oldAvailable = 0;
      const std::uint8_t* n = FNew.At(at, newAvailable);
      const std::uint8_t* o = FOld.At(at + FShift, oldAvailable);
      const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>({newAvailable, oldAvailable, limit - at}));
      std::size_t k = 0;
      while (k < span && score >= best - kTolerance) {
        if (k + 64 <= span && std::memcmp(n + k, o + k, 64) == 0) {
          score += 64;
          k += 64;
        } else if (k + 8 <= span && Word(n + k) == Word(o + k)) {
          score += 8;
          k += 8;
        } else {
          score += n[k] == o[k] ? 1 : -1;
          ++k;
        }
        if (score > best) {
          best = score;
          bestEnd = at + k;
        }
      }
      at += k;
      if (bestEnd - FWritten >= kPiece) WriteDifference(bestEnd);
    }
    FCopyEnd = bestEnd;
    WriteDifference(FCopyEnd);
  }

  // The difference of the copy's new bytes [FWritten, end) from their old ones.
  void WriteDifference(std::uint64_t end) {
    std::uint8_t* piece = FPiece.data();
    std::uint8_t* old = FOldPiece.data();
    while (FWritten < end) {
      const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - FWritten));
      FNew.Copy(FWritten, size, piece);
      FOld.Copy(FWritten + FShift, size, old);
      for (std::size_t k = 0; k < size; ++k) piece[k] = static_cast<std::uint8_t>(piece[k] - old[k]);
      Difference.Write(piece, size);
      FWritten += size;
    }
  }

  // Ends the command of the copy under way: the new bytes [FCopyEnd, insertEnd) as they
  // are, then the old position moves to `nextOld`.
  void EndCommand(std::uint64_t insertEnd, std::int64_t nextOld) {
    const std::uint64_t copy = FCopyEnd - FCopyStart;
    const std::uint64_t insert = insertEnd - FCopyEnd;
    const std::int64_t oldAfter = static_cast<std::int64_t>(FCopyEnd) + FShift;
    if (copy == 0 && insert == 0 && nextOld == oldAfter) return;
    std::string numbers;
    AppendLeb128(numbers, copy);
    AppendLeb128(numbers, insert);
    AppendLeb128(numbers, ZigZag(nextOld - oldAfter));
    Control.Write(reinterpret_cast<const std::uint8_t*>(numbers.data()), numbers.size());
    std::uint8_t* piece = FPiece.data();
    for (std::uint64_t at = FCopyEnd; at < insertEnd;) {
      const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, insertEnd - at));
      FNew.Copy(at, size, piece);
      Extra.Write(piece, size);
      at += size;
    }
  }

  // How many bytes from new `at` on equal the old ones `shift` further, up to `most`.
  std::uint64_t ExactForward(std::uint64_t at, std::int64_t shift, std::uint64_t most) {
    const std::uint64_t limit = std::min(OldEndFor(shift), at + most);
    std::uint64_t length = 0;
    std::uint8_t newScratch[64], oldScratch[64];
    while (at + length < limit) {
      std::size_t newAvailable = 0, oldAvailable = 0;
      const std::uint64_t want = std::min<std::uint64_t>(limit - at - length, 64);
      const std::uint8_t* n = NewBytes(at + length, static_cast<std::size_t>(want), newAvailable, newScratch);
      const std::uint8_t* o = OldBytes(at + length + shift, static_cast<std::size_t>(want), oldAvailable, oldScratch);
      const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>({newAvailable, oldAvailable, want}));
      std::size_t k = 0;
      while (k < span && n[k] == o[k]) ++k;
      length += k;
      if (k < span) break;
    }
    return length;
  }

  // Moves an anchor's start back from `start` towards `floor` while the bytes at its
  // shift mostly agree, to where they agreed best.
  std::uint64_t ExtendBackward(std::uint64_t start, std::int64_t shift, std::uint64_t floor) {
    // The old file begins at new position -shift.
    if (shift < 0) floor = std::max<std::uint64_t>(floor, static_cast<std::uint64_t>(-shift));
    std::int64_t score = 0, best = 0;
    std::uint64_t bestStart = start;
    for (std::uint64_t at = start; at > floor && score >= best - kTolerance;) {
      --at;
      std::size_t available = 0;
      const std::uint8_t n = *FNew.At(at, available);
      const std::uint8_t o = *FOld.At(at + shift, available);
      score += n == o ? 1 : -1;
      if (score > best) {
        best = score;
        bestStart = at;
      }
    }
    return bestStart;
  }

  // The next place from `from` on where the new file matches the old one: at the copy's
  // own shift (a run of changes that ended) or wherever the index points. Sets the
  // anchor's start, moved back over what mostly agrees, and its shift.
  bool FindAnchor(std::uint64_t from, std::uint64_t& start, std::int64_t& shift) {
    constexpr std::size_t kSeed = TDeltaOldIndex::kSeed;
    std::uint8_t scratch[kSeed], oldScratch[kSeed];
    const std::uint64_t sameEnd = OldEndFor(FShift);
    // Through a long stretch that matches nothing (new content) the search steps faster,
    // by at most kLongestStep: odd, so that the positions it tries meet every sampled
    // position of the old file, and a match of a seed and kLongestStep strides is still
    // found.
    std::uint64_t misses = 0;
    for (std::uint64_t at = from; at + kSeed <= FNewSize; at += std::min(kLongestStep, 1 + 2 * (misses / kPatience)), ++misses) {
      std::size_t available = 0;
      const std::uint8_t* seed = NewBytes(at, kSeed, available, scratch);
      if (at + 8 <= sameEnd) {
        std::size_t oldAvailable = 0;
        const std::uint8_t* o = OldBytes(at + FShift, 8, oldAvailable, oldScratch);
        if (Word(seed) == Word(o)) {
          start = ExtendBackward(at, FShift, from);
          shift = FShift;
          return true;
        }
      }
      std::uint64_t candidate = 0;
      if (!FIndex.Find(TDeltaOldIndex::Hash(seed), candidate)) continue;
      const std::int64_t candidateShift = static_cast<std::int64_t>(candidate) - static_cast<std::int64_t>(at);
      if (ExactForward(at, candidateShift, kSeed) < kSeed) continue;
      start = ExtendBackward(at, candidateShift, from);
      shift = candidateShift;
      return true;
    }
    return false;
  }

  TDeltaFileCache FOld, FNew;
  TDeltaOldIndex FIndex;
  const std::uint64_t FOldSize, FNewSize;
  std::uint64_t FCopyStart = 0, FCopyEnd = 0, FWritten = 0;
  std::int64_t FShift = 0;
  std::vector<std::uint8_t> FPiece = std::vector<std::uint8_t>(kPiece), FOldPiece = std::vector<std::uint8_t>(kPiece);
};

}  // namespace

std::uint64_t EncodeDelta(const TDeltaFile& oldFile, const TDeltaFile& newFile, TZipOutput& output,
                          const std::u16string& scratchPrefix, std::u16string_view scratchSuffix) {
  TEncoder encoder(oldFile.File, newFile.File, TScratch{scratchPrefix, std::u16string(scratchSuffix)});
  if (newFile.File.Size() > 0) encoder.Run();
  TDeltaHeader header;
  header.OldSize = oldFile.File.Size();
  header.NewSize = newFile.File.Size();
  header.OldSha256 = oldFile.Sha256;
  header.NewSha256 = newFile.Sha256;
  header.ControlLength = encoder.Control.Finish();
  header.DifferenceLength = encoder.Difference.Finish();
  header.ExtraLength = encoder.Extra.Finish();
  const std::string bytes = DeltaHeaderBytes(header);
  output.Write(bytes);
  encoder.Control.CopyTo(output);
  encoder.Difference.CopyTo(output);
  encoder.Extra.CopyTo(output);
  return kDeltaHeaderSize + header.ControlLength + header.DifferenceLength + header.ExtraLength;
}

}  // namespace cvl
