// The manifest of a patch level: every file of the client folder as the operator
// published it, with its size and SHA-256. The operator's kit keeps the last one beside
// its settings, and publishes each level's in the server's content store for launchers
// that check or repair a client folder (core/delta/ContentStore.h).
//
// It is a text file, one file per line, sorted by path:
//   cvlctl release manifest 1
//   level 3
//   <sha256 hex> <size> <path>
// The path is UTF-8 with "/" between folders and runs to the end of the line (it may
// hold blanks; the names the release accepts hold no line breaks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Exception.h"
#include "core/crypto/Sha256Text.h"

namespace cvl {

struct TManifestFile {
  std::string Path;
  std::uint64_t Size = 0;
  TSha256Digest Sha256{};
};

struct TReleaseManifest {
  std::int32_t Level = 0;
  std::vector<TManifestFile> Files;  // sorted by Path's bytes

  const TManifestFile* Find(std::string_view path) const;
};

// Text that is no manifest; the message names the line and what is wrong with it.
class EManifestError : public Exception {
 public:
  explicit EManifestError(std::u16string reason) : Exception("EManifestError", std::move(reason)) {}
};

std::string FormatManifest(const TReleaseManifest& manifest);

// Raises EManifestError ("line N: why") for text that is not a manifest.
TReleaseManifest ParseLevelManifest(std::string_view text);

}  // namespace cvl
