// The manifest of the last release (core/release/LevelManifest.h), as the release keeps
// it beside the settings file ("<settings>.manifest") to compare the next client folder
// against.
#pragma once

#include <string>
#include <string_view>

#include "core/release/LevelManifest.h"

namespace cvl {

// Raises EBadInput naming `name` for text that is not a manifest.
TReleaseManifest ParseManifest(std::string_view text, std::u16string_view name);

// The manifest's name for a settings file, and the one a release writes before it
// publishes (the finished release's manifest, put in place as its last step).
std::string ManifestPathFor(const std::string& settingsPath);
std::string PendingManifestPathFor(const std::string& settingsPath);

}  // namespace cvl
