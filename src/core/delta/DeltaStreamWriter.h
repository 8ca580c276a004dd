// One of a delta's zlib streams as the encoder makes it: deflated at the best level into
// a temporary file, since the header that comes first needs every stream's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/archive/ZipFiles.h"

namespace cvl {

class TDeltaStreamWriter {
 public:
  TDeltaStreamWriter();
  ~TDeltaStreamWriter();
  TDeltaStreamWriter(const TDeltaStreamWriter&) = delete;
  TDeltaStreamWriter& operator=(const TDeltaStreamWriter&) = delete;

  void Write(const std::uint8_t* bytes, std::size_t size);
  // Ends the stream; returns its compressed length.
  std::uint64_t Finish();
  // Appends the finished stream to `output`.
  void CopyTo(TZipOutput& output);

 private:
  void Deflate(int flush);
  void Drain();

  struct TState;
  std::unique_ptr<TState> F;
};

}  // namespace cvl
