#include "statement/StatementCommand.h"

#include "files/ReleaseFiles.h"
#include "ToolSupport.h"

namespace cvl {

TStatementArgs ParseStatementArgs(const std::vector<std::u16string>& args, bool takesProgram) {
  std::optional<std::string> settings, root, key, program;
  std::optional<std::int32_t> validDays;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto value = [&]() -> const std::u16string& {
      if (i + 1 >= args.size()) throw EUsage(args[i] + u" needs a value");
      return args[++i];
    };
    const auto path = [&](std::optional<std::string>& into) {
      if (into) throw EUsage(args[i] + u" given twice");
      into = PathArgument(value());
    };
    if (args[i] == u"--settings") {
      path(settings);
    } else if (args[i] == u"--root") {
      path(root);
    } else if (args[i] == u"--key") {
      path(key);
    } else if (args[i] == u"--valid") {
      if (validDays) throw EUsage(u"--valid given twice");
      validDays = ValidDaysArgument(value());
    } else if (args[i].size() > 1 && args[i][0] == u'-') {
      throw EUsage(u"unknown option " + Quoted(args[i]));
    } else if (!takesProgram) {
      throw EUsage(u"unexpected argument " + Quoted(args[i]));
    } else if (program) {
      throw EUsage(u"more than one EXE given");
    } else {
      program = PathArgument(args[i]);
    }
  }
  if (!settings) throw EUsage(u"--settings SETTINGS.json is missing");
  if (!root) throw EUsage(u"--root SERVER_ROOT is missing");
  if (!key) throw EUsage(u"--key update-key.pem is missing: the statement must be signed");
  if (takesProgram && !program) throw EUsage(u"EXE is missing");
  return {*settings, *root, *key, validDays.value_or(kDefaultValidDays), program};
}

TReleaseOnServer ReadReleaseOnServer(const TStatementArgs& args, const TToolIo& io) {
  TReleaseOnServer release;
  release.Published = ReadPublishedLevel(args.Settings, args.Root);
  RequireServedLevel(args.Root, args.Settings, release.Published);
  release.Archives = ArchivesOfRelease(args.Root, release.Published.PatchFolder, release.Published.Level);
  RequireNumberedPatches(release.Archives, release.Published.Level);
  WarnOfMissingLanguagePatches(release.Archives, io);
  return release;
}

void WarnOfMissingLanguagePatches(const TReleaseArchives& archives, const TToolIo& io) {
  for (const std::string& path : archives.MissingLanguagePatches) {
    io.Err("cvlctl: warning: " + path + " is missing: the release statement cannot list it, and launchers built "
           "with the update key that want this language patch refuse the release\n");
  }
}

}  // namespace cvl
