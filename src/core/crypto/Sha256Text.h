// SHA-256 digests as text, as the release's manifest and statement write them. The
// hashing itself is the platform's (CreateSha256 in core/crypto/EcdsaP256.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/EcdsaP256.h"

namespace cvl {

// Lower-case hexadecimal, 64 characters.
std::string DigestHex(const TSha256Digest& digest);
// The digest written by DigestHex (either case); nullopt for anything else.
std::optional<TSha256Digest> DigestFromHex(std::string_view text);

// The SHA-256 of bytes in memory.
TSha256Digest Sha256Of(std::string_view bytes);

}  // namespace cvl
