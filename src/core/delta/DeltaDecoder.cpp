/*
 * Rebuilds a new file from an old file and a delta made of three streams. The control stream holds
 * commands as triples of LEB128 numbers, the difference stream holds bytes added to copied old
 * bytes, and the extra stream holds bytes inserted as they are. ApplyDelta reads the header, opens
 * the three streams one after another behind it, and runs commands until the declared new size is
 * written. Every copy, insert and seek is bounds-checked against the old and new sizes. TNewFile
 * counts, hashes and reports everything written, and the result is refused unless each stream is
 * at its end and the hash matches.
 */
#include "core/delta/DeltaDecoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/delta/DeltaNumbers.h"
#include "core/delta/DeltaStreamReader.h"

namespace cvl {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
constexpr std::uint64_t kProgressStep = 256 * 1024;

[[noreturn]] void Refuse(const char16_t* reason) { throw EDeltaError(reason); }

// Takes 7 bits per byte, lowest first, continuing while the high bit is set. For example, the
// bytes AC 02 give 0x2C + (2 << 7) = 300.
std::uint64_t ReadLeb128(TDeltaStreamReader& control) {
  std::uint64_t value = 0;
  for (int i = 0; i < kMaxLeb128Bytes; ++i) {
    const unsigned char byte = control.NextByte();
    const std::uint64_t bits = byte & 0x7F;
    // The tenth byte holds the 64th bit alone.
    if (i == kMaxLeb128Bytes - 1 && bits > 1) Refuse(u"a number of the delta's control stream is too large");
    value |= bits << (7 * i);
    if (!(byte & 0x80)) return value;
  }
  Refuse(u"a number of the delta's control stream is too large");
}

// The new file as it is written: counted against the declared size, hashed, reported.
class TNewFile {
 public:
  // FProgress keeps a reference to the caller's function, so a TNewFile may live only within the
  // ApplyDelta call that creates it.
  TNewFile(TZipOutput& output, std::uint64_t size, const std::atomic<bool>* cancel,
           const std::function<void(std::uint64_t)>& progress)
      : FOutput(output), FSize(size), FCancel(cancel), FProgress(progress), FHash(CreateSha256()) {}

  std::uint64_t Written() const { return FWritten; }
  // This cannot wrap below zero, because Write refuses to write more than is left.
  std::uint64_t Left() const { return FSize - FWritten; }

  void Write(const char* bytes, std::size_t size) {
    if (FCancel && FCancel->load()) Refuse(u"applying the delta was cancelled");
    // The callers have checked every command against the size; this is the last guard.
    if (size > Left()) Refuse(u"the delta writes past the new size");
    FHash->Update(reinterpret_cast<const std::uint8_t*>(bytes), size);
    FOutput.Write(std::string_view(bytes, size));
    FWritten += size;
    // Heard every quarter megabyte and at the end, however small the commands.
    if (FProgress && (FWritten - FReported >= kProgressStep || FWritten == FSize)) {
      FReported = FWritten;
      FProgress(FWritten);
    }
  }

  TSha256Digest Finish() { return FHash->Finish(); }

 private:
  TZipOutput& FOutput;
  const std::uint64_t FSize;
  const std::atomic<bool>* FCancel;
  const std::function<void(std::uint64_t)>& FProgress;
  std::unique_ptr<TSha256> FHash;
  std::uint64_t FWritten = 0;
  std::uint64_t FReported = 0;
};

}  // namespace

void ApplyDelta(TZipSource& oldFile, TZipSource& delta, std::uint64_t offset, std::uint64_t length,
                TZipOutput& output, const std::atomic<bool>* cancel,
                const std::function<void(std::uint64_t)>& progress) {
  const TDeltaHeader header = ReadDeltaHeader(delta, offset, length);
  if (oldFile.Size() != header.OldSize) Refuse(u"the file is not of the size the delta was made from");

  std::uint64_t at = offset + kDeltaHeaderSize;
  TDeltaStreamReader control(delta, at, header.ControlLength, u"control");
  at += header.ControlLength;
  TDeltaStreamReader difference(delta, at, header.DifferenceLength, u"difference");
  at += header.DifferenceLength;
  TDeltaStreamReader extra(delta, at, header.ExtraLength, u"extra");

  TNewFile newFile(output, header.NewSize, cancel, progress);
  std::vector<char> oldBytes(kPiece), newBytes(kPiece);
  std::uint64_t oldPosition = 0;  // always within [0, OldSize]
  bool lastWasEmpty = false;
  // The loop is bounded by the output, not by the control stream. A new size of 0 runs no command
  // and leaves the checks below to refuse any control bytes.
  while (newFile.Left() > 0) {
    const std::uint64_t copy = ReadLeb128(control);
    const std::uint64_t insert = ReadLeb128(control);
    const TSeek seek = UnZigZag(ReadLeb128(control));
    // The test is split so that `copy + insert` cannot overflow: with 10 bytes left, copy=6 and
    // insert=5 are refused.
    if (copy > newFile.Left() || insert > newFile.Left() - copy) Refuse(u"the delta writes past the new size");
    // `oldPosition` never goes past OldSize, so this subtraction cannot wrap.
    if (copy > header.OldSize - oldPosition) Refuse(u"the delta copies from outside the old file");
    // A command that writes nothing only moves the old position; two in a row say
    // nothing one would not, and would let a small stream spin for long.
    if (copy == 0 && insert == 0) {
      if (lastWasEmpty) Refuse(u"the delta's control stream repeats empty commands");
      lastWasEmpty = true;
    } else {
      lastWasEmpty = false;
    }

    for (std::uint64_t done = 0; done < copy;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, copy - done));
      oldFile.ReadAt(oldPosition + done, oldBytes.data(), piece);
      // `difference.Next` may return fewer bytes than asked, so the piece is filled in as many
      // rounds as it needs.
      for (std::size_t filled = 0; filled < piece;) {
        const std::string_view diff = difference.Next(piece - filled);
        const unsigned char* d = reinterpret_cast<const unsigned char*>(diff.data());
        const unsigned char* o = reinterpret_cast<const unsigned char*>(oldBytes.data()) + filled;
        unsigned char* n = reinterpret_cast<unsigned char*>(newBytes.data()) + filled;
        // The addition wraps modulo 256: an old byte 0x10 plus a difference 0xF5 gives 0x05.
        for (std::size_t k = 0; k < diff.size(); ++k) n[k] = static_cast<unsigned char>(o[k] + d[k]);
        filled += diff.size();
      }
      newFile.Write(newBytes.data(), piece);
      done += piece;
    }
    oldPosition += copy;

    for (std::uint64_t done = 0; done < insert;) {
      const std::string_view piece = extra.Next(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, insert - done)));
      newFile.Write(piece.data(), piece.size());
      done += piece.size();
    }

    // The seek is tested before it moves anything, so that `oldPosition` stays within [0,
    // OldSize]: at position 5, a backward seek of 6 is refused.
    if (seek.Backward ? seek.Distance > oldPosition : seek.Distance > header.OldSize - oldPosition) {
      Refuse(u"the delta seeks outside the old file");
    }
    oldPosition = seek.Backward ? oldPosition - seek.Distance : oldPosition + seek.Distance;
  }

  // Each stream must be at its end once the new size is reached, so trailing data in any of them
  // fails the apply.
  control.ExpectEnd();
  difference.ExpectEnd();
  extra.ExpectEnd();
  // The hash is tested last, over every byte written, so a delta that stayed within every bound
  // but built the wrong content is still refused.
  if (newFile.Finish() != header.NewSha256) Refuse(u"the file the delta built is not the expected one");
}

}  // namespace cvl
