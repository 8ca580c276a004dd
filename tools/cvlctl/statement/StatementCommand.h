// What refresh-release and publish-launcher share: their command line, and the release
// as it lies under SERVER_ROOT, which the statement they write must describe.
#pragma once

#include <cstdint>
#include <memory>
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

// "--valid DAYS" at args[i]: its value (i moves past it) into `into`, 1 to
// kMaxValidDays; EUsage for a value missing, given twice or out of range.
void TakeValidDays(const std::vector<std::u16string>& args, std::size_t& i, std::optional<std::int32_t>& into);

// What a command writing the next statement starts from: its arguments, the key, the
// level the settings publish (which the served info answer must name too) with its
// archives, every numbered patch there (missing language patches are warned of), and
// the statement published now.
struct TStatementRun {
  TStatementArgs Args;
  TPublishedLevel Published;
  TReleaseArchives Archives;
  std::unique_ptr<TNextStatement> Next;
};

// --settings, --root, --key and --valid, and with `takesProgram` one EXE (EUsage for
// anything else or anything missing); then all of the above, read, or EBadInput.
TStatementRun StartStatementRun(const std::vector<std::u16string>& args, bool takesProgram, const TToolIo& io);

// One warning on standard error for each language patch the statement cannot list, and
// each delta archive or manifest it leaves out.
void WarnOfUnlistedFiles(const TReleaseArchives& archives, const TToolIo& io);

}  // namespace cvl
