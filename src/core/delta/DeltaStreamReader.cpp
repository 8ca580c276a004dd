/*
 * Inflates one delta stream on demand. Fill reads compressed bytes by position into a 16 KiB
 * buffer and inflates them into a 64 KiB buffer, which Next hands out in slices until it is empty.
 * AtEnd and ExpectEnd tell a finished zlib stream from one with bytes left.
 */
#include "core/delta/DeltaStreamReader.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "core/delta/DeltaFormat.h"

namespace cvl {

namespace {
constexpr std::size_t kInputBuffer = 16 * 1024;
constexpr std::size_t kOutputBuffer = 64 * 1024;
}  // namespace

struct TDeltaStreamReader::TState {
  TZipSource& Source;
  std::uint64_t Position;  // the next compressed byte to read
  std::uint64_t End;
  const char16_t* Name;
  z_stream Stream{};
  bool Ended = false;  // the zlib stream is complete
  unsigned char Input[kInputBuffer];
  unsigned char Output[kOutputBuffer];
  std::size_t OutputStart = 0, OutputEnd = 0;

  TState(TZipSource& source, std::uint64_t offset, std::uint64_t length, const char16_t* name)
      : Source(source), Position(offset), End(offset + length), Name(name) {}
};

TDeltaStreamReader::TDeltaStreamReader(TZipSource& source, std::uint64_t offset, std::uint64_t length,
                                       const char16_t* name)
    : F(std::make_unique<TState>(source, offset, length, name)) {
  // A throw here skips the destructor, so inflateEnd never runs on a stream that failed to
  // initialise; the unique_ptr still frees the state.
  if (inflateInit(&F->Stream) != Z_OK) throw EDeltaError(u"the delta cannot be inflated: out of memory");
}

TDeltaStreamReader::~TDeltaStreamReader() { inflateEnd(&F->Stream); }

void TDeltaStreamReader::Fail(const char16_t* what) const {
  throw EDeltaError(std::u16string(u"the delta's ") + F->Name + u" stream " + what);
}

bool TDeltaStreamReader::Fill() {
  TState& s = *F;
  // Fill drops whatever is still buffered, so it is called only once the buffer is used up.
  s.OutputStart = s.OutputEnd = 0;
  while (!s.Ended) {
    if (s.Stream.avail_in == 0 && s.Position < s.End) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kInputBuffer, s.End - s.Position));
      s.Source.ReadAt(s.Position, reinterpret_cast<char*>(s.Input), piece);
      s.Position += piece;
      s.Stream.next_in = s.Input;
      s.Stream.avail_in = static_cast<uInt>(piece);
    }
    s.Stream.next_out = s.Output;
    s.Stream.avail_out = kOutputBuffer;
    const uInt before = s.Stream.avail_in;
    // A call can use input and give no output, so the loop goes on until some bytes come out or
    // the stream ends.
    const int status = inflate(&s.Stream, Z_NO_FLUSH);
    s.OutputEnd = kOutputBuffer - s.Stream.avail_out;
    if (status == Z_STREAM_END) {
      s.Ended = true;
    } else if (status == Z_BUF_ERROR || (status == Z_OK && s.OutputEnd == 0 && before == s.Stream.avail_in)) {
      // No progress: only a stream cut short leaves inflate wanting input it cannot have.
      if (s.Stream.avail_in == 0 && s.Position == s.End) Fail(u"is cut short");
      Fail(u"is damaged");
    } else if (status != Z_OK) {
      Fail(u"is damaged");
    }
    // Z_STREAM_END can come with output, which is returned first; the next call finds Ended and
    // returns false.
    if (s.OutputEnd > 0) return true;
  }
  return false;
}

std::string_view TDeltaStreamReader::Next(std::size_t most) {
  TState& s = *F;
  if (s.OutputStart == s.OutputEnd && !Fill()) Fail(u"ends early");
  const std::size_t size = std::min(most, s.OutputEnd - s.OutputStart);
  // Points into the output buffer, so it holds only until a later call refills it.
  std::string_view piece(reinterpret_cast<const char*>(s.Output + s.OutputStart), size);
  s.OutputStart += size;
  return piece;
}

unsigned char TDeltaStreamReader::NextByte() { return static_cast<unsigned char>(Next(1)[0]); }

bool TDeltaStreamReader::AtEnd() {
  TState& s = *F;
  return s.OutputStart == s.OutputEnd && !Fill();
}

void TDeltaStreamReader::ExpectEnd() {
  if (!AtEnd()) Fail(u"runs on past the new file");
  // After a complete zlib stream, leftover input or unread compressed bytes mean bytes trail it.
  if (F->Stream.avail_in != 0 || F->Position != F->End) Fail(u"has bytes after its end");
}

}  // namespace cvl
