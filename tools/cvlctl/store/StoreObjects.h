// The content store under SERVER_ROOT as the release fills it (core/delta/ContentStore.h):
// every file of a level whole, one object per distinct content, never written twice,
// and never put under its name before it inflates to the content the name says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/EcdsaP256.h"

namespace cvl {

// An object's file and a level's manifest below `root`.
std::string StoreObjectPathIn(const std::string& root, const TSha256Digest& sha256);
std::string LevelManifestPathIn(const std::string& root, std::int32_t level);

// A file of the level: where its bytes lie now, and what they are.
struct TStoreFile {
  std::string Path;
  std::uint64_t Size = 0;
  TSha256Digest Sha256{};
  // True for a file a patch carries whole: its object, when present, is inflated and
  // checked before it is trusted, since the patch's delta archive copies it.
  bool Verify = false;
};

struct TStoreReport {
  std::size_t Written = 0;  // objects written now
  std::size_t Present = 0;  // objects found in the store and kept
  std::size_t Replaced = 0; // objects found damaged and written again
  std::uint64_t WrittenBytes = 0;
};

// Writes the object of every distinct content not yet in the store, deflated on every
// core, each beside its name, inflated and checked, and only then moved into place. An
// object already there is kept when its length fits the file's (and, for a file with
// Verify, when it inflates to it); otherwise it is written again. EBadInput when a file
// cannot be read, changed since it was hashed, or an object cannot be written.
TStoreReport PublishStoreObjects(const std::string& root, const std::vector<TStoreFile>& files);

// Why the object at `path` is not the file of `size` bytes and SHA-256 `sha256`, found
// by inflating it; nullopt when it is.
std::optional<std::u16string> ObjectProblem(const std::string& path, std::uint64_t size, const TSha256Digest& sha256);

// Whether a file at `path` could be an object of a file of `size` bytes by its length
// alone: no shorter than the smallest zlib stream, no longer than zlib's bound.
bool ObjectLengthFits(const std::string& path, std::uint64_t size);

// The store's temporary files a killed run left behind.
void RemoveStoreLeftovers(const std::string& root);

}  // namespace cvl
