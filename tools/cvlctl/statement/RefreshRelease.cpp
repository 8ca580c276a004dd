// refresh-release: the signed statement of the release written again from the files as
// they lie, with the next serial and a new expiry; for a daily timer, and after a
// language patch was replaced by hand.
#include <string_view>

#include "Commands.h"
#include "statement/StatementCommand.h"
#include "ToolSupport.h"

namespace cvl {
namespace {

constexpr std::string_view kRefreshUsage =
    "usage: cvlctl refresh-release --settings SETTINGS.json --root SERVER_ROOT --key update-key.pem\n"
    "                              [--valid DAYS]\n"
    "\n"
    "Writes the signed release statement outgame/release (and outgame/release.sig) under\n"
    "SERVER_ROOT again from the files as they lie there:\n"
    "  - its serial one higher than the published statement's (1 when there is none);\n"
    "  - issued now, expiring DAYS days from now (default 7, at most 3650);\n"
    "  - the patch level of SETTINGS.json, which outgame/info must name too;\n"
    "  - every patch_1.zip to patch_<level>.zip and both language patches, each with its\n"
    "    size and SHA-256 as the file is now (a language patch replaced by hand included);\n"
    "  - each patch's delta archive patch_<n>.delta lying beside it, and the level's manifest\n"
    "    store/level_<level>.manifest when it is there (one that does not read is left out,\n"
    "    with a warning);\n"
    "  - the launcher the published statement names, once its file is checked against it.\n"
    "A launcher built with the update key refuses an expired statement: run this daily from\n"
    "a timer. Refused with nothing written: a numbered patch missing, an info answer of\n"
    "another level, a published statement the kit cannot read, a launcher file that differs.\n";

}  // namespace

int RunRefreshRelease(const std::vector<std::u16string>& args, const TToolIo& io) {
  if (WantsHelp(args)) {
    io.Out(std::string(kRefreshUsage));
    return 0;
  }
  const TStatementRun run = StartStatementRun(args, false, io);
  run.Next->KeepLauncher();
  run.Next->Stage(run.Published.Level, run.Archives.Archives, run.Archives.Manifest);
  run.Next->PutInPlace();
  io.Out(run.Next->Summary() + "\n");
  return 0;
}

}  // namespace cvl
