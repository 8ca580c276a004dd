// check-server's look at the signed statement of the release, as a launcher built with
// the update keys meets it right after the info answer: its signature, its form, its
// expiry and level, every archive it lists against the file, and the launcher it names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/Findings.h"
#include "core/crypto/EcdsaP256.h"

namespace cvl {

// `level` is the served answer's; `patchFolder` where its numbered patches lie (nullopt
// when it names none); `now` in seconds since 1970, UTC.
void CheckReleaseStatement(const std::string& root, std::int32_t level, const std::optional<std::string>& patchFolder,
                           const std::vector<TP256Point>& keys, std::int64_t now, TFindings& findings);

}  // namespace cvl
