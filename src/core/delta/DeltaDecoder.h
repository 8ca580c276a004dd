// Building a file's new version from its old one and a delta (DeltaFormat.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/archive/ZipFiles.h"
#include "core/delta/DeltaFormat.h"

namespace cvl {

// Writes the new file to `output` from `oldFile` and the delta at [offset, offset +
// length) of `delta`. The caller has made sure `oldFile` is the delta's base (its
// SHA-256); a base of another size is refused here. Raises EDeltaError for a delta that
// is damaged or hostile (a copy outside the old file, more or fewer bytes than the new
// size, a stream that ends early or runs on, a result of another SHA-256): by then
// `output` may hold part of the file, which the caller drops. Memory stays bounded,
// whatever the files' sizes (up to 2^64 - 1 bytes): the old file is read by position,
// the streams are inflated piece by piece. `progress`, when given, hears the new bytes
// written so far; `cancel`, when set, stops it with EDeltaError. EZipError when a file
// cannot be read or `output` written; `output` is neither flushed nor closed here.
void ApplyDelta(TZipSource& oldFile, TZipSource& delta, std::uint64_t offset, std::uint64_t length,
                TZipOutput& output, const std::atomic<bool>* cancel = nullptr,
                const std::function<void(std::uint64_t)>& progress = {});

}  // namespace cvl
