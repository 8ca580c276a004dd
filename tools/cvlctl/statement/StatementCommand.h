// What refresh-release and publish-launcher share: their command line, and the release
// as it lies under SERVER_ROOT, which the statement they write must describe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CvlCtl.h"
#include "settings/PublishedLevel.h"
#include "statement/StatementFiles.h"
#include "statement/StatementWriter.h"

namespace cvl {

struct TStatementArgs {
  std::string Settings;
  std::string Root;
  std::string Key;
  std::int32_t ValidDays = kDefaultValidDays;
  std::optional<std::string> Program;  // publish-launcher's EXE
};

// --settings, --root, --key and --valid, and with `takesProgram` one EXE; EUsage for
// anything else or anything missing.
TStatementArgs ParseStatementArgs(const std::vector<std::u16string>& args, bool takesProgram);

struct TReleaseOnServer {
  TPublishedLevel Published;
  TReleaseArchives Archives;
};

// The level the settings publish, which the served info answer must name too, and its
// archives, every numbered patch there; missing language patches are warned of.
TReleaseOnServer ReadReleaseOnServer(const TStatementArgs& args, const TToolIo& io);

// One warning on standard error for each language patch the statement cannot list.
void WarnOfMissingLanguagePatches(const TReleaseArchives& archives, const TToolIo& io);

}  // namespace cvl
