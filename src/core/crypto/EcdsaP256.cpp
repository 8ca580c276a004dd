/*
 * Checks ranges for scalars and coordinates: an all-zero value is refused first, then the value is
 * compared as an unsigned big-endian number against the limit.
 */
#include "core/crypto/EcdsaP256.h"

#include <algorithm>

namespace cvl {

bool InOpenRange(const std::uint8_t* value, const TP256Scalar& limit) {
  if (std::all_of(value, value + limit.size(), [](std::uint8_t b) { return b == 0; })) return false;
  return std::lexicographical_compare(value, value + limit.size(), limit.begin(), limit.end());
}

}  // namespace cvl
