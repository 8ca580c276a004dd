// The content store in the server's root: every file of every published level, whole,
// one object per distinct content, named by its SHA-256 and kept as a zlib stream (RFC
// 1950) of the file: "store/ab/ab01...ef" for a file whose SHA-256 begins with ab. Beside
// the objects, each level's manifest (core/release/LevelManifest.h),
// "store/level_N.manifest". A launcher fetches from it a file it cannot build from a
// delta, and the files a repair finds damaged; the operator's kit takes from it the old
// versions it makes deltas from.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/archive/ZipFiles.h"
#include "core/crypto/EcdsaP256.h"

namespace cvl {

inline constexpr char kStoreFolder[] = "store";

// Paths below the server's root, "/" between folders.
std::string StoreObjectPath(const TSha256Digest& sha256);
std::string LevelManifestPath(std::int32_t level);

// The most bytes the object of a file of `size` bytes can take (zlib's bound for a
// stream of one call): what a launcher fetches an object to at the most.
std::uint64_t StoreObjectBound(std::uint64_t size);

// `input` as a zlib stream (the best compression) written to `output`; returns the
// stream's length. EZipError when a file cannot be read or written.
std::uint64_t DeflateFile(TZipSource& input, TZipOutput& output);

// Inflates the zlib stream at [offset, offset + length) of `source` to `output`, which
// must come to exactly `size` bytes of SHA-256 `sha256`, the stream ending exactly at
// the end. EDeltaError (DeltaFormat.h) otherwise: a damaged stream, another length,
// another hash, bytes after the stream's end; by then `output` may hold part of it,
// which the caller drops. Memory stays bounded. `cancel` and `progress` as ApplyDelta's.
void InflateChecked(TZipSource& source, std::uint64_t offset, std::uint64_t length, std::uint64_t size,
                    const TSha256Digest& sha256, TZipOutput& output, const std::atomic<bool>* cancel = nullptr,
                    const std::function<void(std::uint64_t)>& progress = {});

}  // namespace cvl
