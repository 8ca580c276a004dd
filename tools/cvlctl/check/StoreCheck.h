// check-server's look at what the release statement names for updates by delta and for
// repairs: every delta archive against its listing, the level's manifest, and the
// content store's objects a launcher fetches whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "check/Findings.h"
#include "core/release/ReleaseStatement.h"

namespace cvl {

// Each listed delta archive is there with its listed size and SHA-256 and reads as one,
// and the store holds an object for every file it carries; the listed manifest is there
// as listed and is the manifest of the statement's level, and every object it names is
// in the store and inflates to its file's size and SHA-256. `statementPath` is where the
// findings about the statement itself go.
void CheckDeltasAndStore(const std::string& root, const std::optional<std::string>& patchFolder,
                         const std::string& statementPath, const TReleaseStatement& statement, TFindings& findings);

}  // namespace cvl
