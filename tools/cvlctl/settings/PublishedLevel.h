// What a settings file publishes: the patch level and the folder of the numbered patches,
// read as the launcher reads them from the info answer made of it.
#pragma once

#include <cstdint>
#include <string>

#include "core/update/ConnectInfo.h"

namespace cvl {

struct TPublishedLevel {
  std::string SettingsBytes;
  std::string Answer;  // the info answer make-info makes of the settings
  std::int32_t Level = 0;
  std::string PatchFolder;  // below SERVER_ROOT
};

// The answer's values as the launcher decodes them; EBadInput when it would not read it.
TConnectInfo DecodedAnswer(const std::string& answer);

// Raises EBadInput naming what is wrong: settings that cannot be read or give no answer
// the launcher reads, a negative level, a patch list without "download_path" or one that
// names no folder below `root`.
TPublishedLevel ReadPublishedLevel(const std::string& settingsPath, const std::string& root);

// Raises EBadInput when the info answer under `root` is missing or names another level
// or patch list than the settings: what is written for the settings' level would not
// match what launchers are told.
void RequireServedLevel(const std::string& root, const std::string& settingsPath, const TPublishedLevel& published);

}  // namespace cvl
