// One of a delta's zlib streams as the encoder makes it: deflated at the best level into
// a temporary file, since the header that comes first needs every stream's length. The
// file is `scratchPath` when one is given (removed again when the writer goes), else one
// the C library makes (which on Windows lies in the drive's root, where an operator may
// not write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/archive/ZipFiles.h"

namespace cvl {

class TDeltaStreamWriter {
 public:
  explicit TDeltaStreamWriter(std::u16string scratchPath = {});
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
