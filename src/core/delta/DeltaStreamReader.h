// One of a delta's zlib streams, inflated piece by piece as the decoder asks for bytes:
// the compressed bytes are read by position from the delta's file, so memory stays a
// few buffers whatever the stream's size. Every fault is EDeltaError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/archive/ZipFiles.h"

namespace cvl {

class TDeltaStreamReader {
 public:
  // The stream at [offset, offset + length) of `source`; `name` names it in errors
  // ("control", "difference", "extra").
  TDeltaStreamReader(TZipSource& source, std::uint64_t offset, std::uint64_t length, const char16_t* name);
  ~TDeltaStreamReader();
  TDeltaStreamReader(const TDeltaStreamReader&) = delete;
  TDeltaStreamReader& operator=(const TDeltaStreamReader&) = delete;

  // The next inflated bytes, at most `most` (> 0) of them, never none: EDeltaError when
  // the stream ends first.
  std::string_view Next(std::size_t most);
  // The next byte; EDeltaError when the stream ends first.
  unsigned char NextByte();
  // Whether the stream holds no further byte.
  bool AtEnd();
  // EDeltaError unless the stream has ended here: no inflated byte left over, the zlib
  // stream complete and its compressed bytes used up exactly.
  void ExpectEnd();

 private:
  // Inflates into the output buffer; false when the stream has ended.
  bool Fill();
  [[noreturn]] void Fail(const char16_t* what) const;

  struct TState;
  std::unique_ptr<TState> F;
};

}  // namespace cvl
