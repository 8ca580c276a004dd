/*
 * Deflates one stream at the best level into a scratch file and counts its compressed bytes, so
 * the length is known before the bytes are copied out. The scratch file is either a named
 * TZipOutput file or a C-library temporary file. Write feeds input to zlib in pieces of up to 16
 * KiB and switches to run-length strategy for pieces that are all zeros. Drain empties the 256 KiB
 * output buffer into the file whenever deflate fills it. Calls must come in order: Write any
 * number of times, Finish once, then CopyTo.
 */
#include "core/delta/DeltaStreamWriter.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/archive/ZipReader.h"

namespace cvl {
namespace {

// Size of the deflate output buffer, and also of each chunk CopyTo reads back, since both use the
// same Output vector.
constexpr std::size_t kBuffer = 256 * 1024;
// A run of zeros this long (a stretch copied unchanged) is deflated as runs alone: the
// full search finds nothing better there and is many times slower at it.
constexpr std::size_t kZeroRun = 16 * 1024;

// Lets the unique_ptr close the file; the C library deletes a tmpfile on close.
struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Returns false at the first nonzero byte; only called on full kZeroRun pieces.
bool AllZero(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

struct TDeltaStreamWriter::TState {
  std::unique_ptr<std::FILE, TFileCloser> File;
  // With a scratch path: the file being written, then read back.
  std::u16string ScratchPath;
  // Reset by Finish after Close, so a non-null Scratch means the named file is still open for
  // writing.
  std::unique_ptr<TZipOutput> Scratch;
  z_stream Stream{};
  std::vector<std::uint8_t> Output = std::vector<std::uint8_t>(kBuffer);
  // Sum of every Drain's size; CopyTo copies exactly this many bytes and checks the named file
  // against it.
  std::uint64_t Length = 0;
  // The strategy deflate currently runs with, so Write calls deflateParams only when a piece needs
  // a different one.
  int Strategy = Z_DEFAULT_STRATEGY;
};

TDeltaStreamWriter::TDeltaStreamWriter(std::u16string scratchPath) : F(std::make_unique<TState>()) {
  if (scratchPath.empty()) {
    F->File.reset(std::tmpfile());
    if (!F->File) throw EZipError(u"a temporary file for the delta cannot be made");
  } else {
    F->Scratch = std::make_unique<TOutputFile>(scratchPath);
    F->ScratchPath = std::move(scratchPath);
  }
  // windowBits 15 gives the zlib header and trailer with a 32 KiB window; memLevel 9 is zlib's
  // largest memory use.
  if (deflateInit2(&F->Stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw EZipError(u"the delta cannot be deflated: out of memory");
  }
  // Drain measures output as kBuffer minus avail_out, so the buffer must start fully free.
  F->Stream.next_out = F->Output.data();
  F->Stream.avail_out = kBuffer;
}

TDeltaStreamWriter::~TDeltaStreamWriter() {
  // Frees zlib's state whether or not Finish ran; the named file is closed, with its errors
  // swallowed because a destructor must not throw, and then removed.
  deflateEnd(&F->Stream);
  if (!F->ScratchPath.empty()) {
    try {
      if (F->Scratch) F->Scratch->Close();
    } catch (...) {
      // Going anyway.
    }
    F->Scratch.reset();
    RemovePath(F->ScratchPath);
  }
}

void TDeltaStreamWriter::Drain() {
  // Bytes deflate wrote since the last drain, e.g. avail_out 1000 gives 262144 - 1000 = 261144.
  const std::size_t size = kBuffer - F->Stream.avail_out;
  if (size > 0 && F->Scratch) {
    F->Scratch->Write(std::string_view(reinterpret_cast<const char*>(F->Output.data()), size));
  } else if (size > 0 && std::fwrite(F->Output.data(), 1, size, F->File.get()) != size) {
    throw EZipError(u"the delta's temporary file cannot be written");
  }
  F->Length += size;
  F->Stream.next_out = F->Output.data();
  F->Stream.avail_out = kBuffer;
}

void TDeltaStreamWriter::Deflate(int flush) {
  for (;;) {
    const int status = deflate(&F->Stream, flush);
    if (status == Z_STREAM_ERROR) throw EZipError(u"the delta cannot be deflated");
    // A full buffer may mean deflate has more pending, so the buffer is drained and deflate is
    // called again before checking for the end.
    if (F->Stream.avail_out == 0) {
      Drain();
      continue;
    }
    // Without finishing, returning once all input is consumed leaves any partial buffer for a
    // later Drain.
    if (flush == Z_FINISH ? status == Z_STREAM_END : F->Stream.avail_in == 0) return;
  }
}

void TDeltaStreamWriter::Write(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    // Only a full 16 KiB run of zeros uses Z_RLE, e.g. 40 KiB of zeros goes as 16 KiB RLE, 16 KiB
    // RLE, then 8 KiB default.
    const std::size_t piece = std::min<std::size_t>(size, kZeroRun);
    const int strategy = piece == kZeroRun && AllZero(bytes, piece) ? Z_RLE : Z_DEFAULT_STRATEGY;
    if (strategy != F->Strategy) {
      // Changing the strategy ends the current block, which needs room to be written.
      int status = Z_BUF_ERROR;
      // deflateParams returns Z_BUF_ERROR when the flushed block does not fit in avail_out; each
      // try drains first to give it a whole empty buffer.
      for (int tries = 0; tries < 16 && status == Z_BUF_ERROR; ++tries) {
        Drain();
        status = deflateParams(&F->Stream, Z_BEST_COMPRESSION, strategy);
      }
      if (status != Z_OK) throw EZipError(u"the delta cannot be deflated");
      F->Strategy = strategy;
    }
    // zlib's next_in is non-const, but deflate only reads the input.
    F->Stream.next_in = const_cast<std::uint8_t*>(bytes);
    F->Stream.avail_in = static_cast<uInt>(piece);
    Deflate(Z_NO_FLUSH);
    bytes += piece;
    size -= piece;
  }
}

std::uint64_t TDeltaStreamWriter::Finish() {
  F->Stream.next_in = nullptr;
  F->Stream.avail_in = 0;
  // The last partial buffer is written by Drain, because Deflate drains only full ones.
  Deflate(Z_FINISH);
  Drain();
  if (F->Scratch) {
    F->Scratch->Close();
    F->Scratch.reset();
  } else if (std::fflush(F->File.get()) != 0) {
    throw EZipError(u"the delta's temporary file cannot be written");
  }
  return F->Length;
}

void TDeltaStreamWriter::CopyTo(TZipOutput& output) {
  // A named scratch file is reopened for reading; a size other than Length means the written bytes
  // were not all kept.
  if (!F->ScratchPath.empty()) {
    const std::unique_ptr<TZipSource> source = OpenZipSource(F->ScratchPath);
    if (source->Size() != F->Length) throw EZipError(u"the delta's temporary file cannot be read");
    for (std::uint64_t at = 0; at < F->Length;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, F->Length - at));
      source->ReadAt(at, reinterpret_cast<char*>(F->Output.data()), piece);
      output.Write(std::string_view(reinterpret_cast<const char*>(F->Output.data()), piece));
      at += piece;
    }
    return;
  }
  std::FILE* file = F->File.get();
  // The file position is at the end after writing.
  std::rewind(file);
  std::uint64_t left = F->Length;
  while (left > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, left));
    // A short read throws rather than copying a truncated stream.
    if (std::fread(F->Output.data(), 1, piece, file) != piece) {
      throw EZipError(u"the delta's temporary file cannot be read");
    }
    output.Write(std::string_view(reinterpret_cast<const char*>(F->Output.data()), piece));
    left -= piece;
  }
}

}  // namespace cvl
