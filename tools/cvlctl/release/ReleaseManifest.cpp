/*
 * Parses the kept release manifest, rethrowing its parse error as EBadInput that names the file
 * and points to restoring it or --from, and names the two manifest files beside the settings file.
 */
#include "release/ReleaseManifest.h"

#include "ToolSupport.h"

namespace cvl {

TReleaseManifest ParseManifest(std::string_view text, std::u16string_view name) {
  try {
    return ParseLevelManifest(text);
  } catch (const EManifestError& error) {
    throw EBadInput(std::u16string(name) + u" " + error.Message() +
                    u" (it is the release manifest; restore it, or release with --from)");
  }
}

std::string ManifestPathFor(const std::string& settingsPath) { return settingsPath + ".manifest"; }

std::string PendingManifestPathFor(const std::string& settingsPath) { return settingsPath + ".manifest-next"; }

}  // namespace cvl
