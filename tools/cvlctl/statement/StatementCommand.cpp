/*
 * Parses the command line shared by the statement-writing commands and gathers what they need
 * before writing. It reads, in a fixed order, the signing key, the level the settings publish, the
 * served info answer's agreement with that level, and the archives under the root. A missing
 * numbered patch, or any other failure, throws before the TNextStatement is made. The caller then
 * stages the statement and puts it in place.
 */
#include "statement/StatementCommand.h"

#include "files/ReleaseFiles.h"
#include "signing/SignedFiles.h"
#include "ToolSupport.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

// Each option may appear once, and its value is always the next argument, even when that starts
// with a dash.
TStatementArgs ParseStatementArgs(const std::vector<std::u16string>& args, bool takesProgram) {
  std::optional<std::string> settings, root, key, program;
  std::optional<std::int32_t> validDays;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Consumes the next argument by advancing i, so the outer loop continues after the value; an
    // option given last throws.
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
      TakeValidDays(args, i, validDays);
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
  // Missing options are reported in this order, so only the first one absent is named.
  return {*settings, *root, *key, validDays.value_or(kDefaultValidDays), program};
}

}  // namespace

void TakeValidDays(const std::vector<std::u16string>& args, std::size_t& i, std::optional<std::int32_t>& into) {
  if (i + 1 >= args.size()) throw EUsage(u"--valid needs a number of days");
  if (into) throw EUsage(u"--valid given twice");
  const std::u16string& text = args[++i];
  const std::string digits = Utf16ToUtf8(text);
  // Only plain digits, at most four, are read. That keeps std::stoi from overflowing and turns
  // signs such as "+7" or "-1" into no number. "0007" reads as 7.
  const bool number = !digits.empty() && digits.size() <= 4 && digits.find_first_not_of("0123456789") == std::string::npos;
  // A non-number becomes 0, which the range check rejects with the original text quoted.
  const std::int32_t days = number ? std::stoi(digits) : 0;
  if (days < 1 || days > kMaxValidDays) {
    throw EUsage(u"--valid takes a number of days from 1 to " + IntToText(kMaxValidDays) + u", not " + Quoted(text));
  }
  into = days;
}

TStatementRun StartStatementRun(const std::vector<std::u16string>& args, bool takesProgram, const TToolIo& io) {
  TStatementRun run;
  run.Args = ParseStatementArgs(args, takesProgram);
  // The key is read first, so a bad key file fails before anything under the root is looked at.
  TP256PrivateKey key = ReadPrivateKeyFile(run.Args.Key);
  run.Published = ReadPublishedLevel(run.Args.Settings, run.Args.Root);
  RequireServedLevel(run.Args.Root, run.Args.Settings, run.Published);
  run.Archives = ArchivesOfRelease(run.Args.Root, run.Published.PatchFolder, run.Published.Level);
  // Throws before the writer exists when any patch_<n>.zip up to the level is absent.
  RequireNumberedPatches(run.Archives, run.Published.Level);
  WarnOfUnlistedFiles(run.Archives, io);
  // The key moves into the writer, which is given the root and the validity in days.
  run.Next = std::make_unique<TNextStatement>(run.Args.Root, std::move(key), run.Args.ValidDays);
  return run;
}

void WarnOfUnlistedFiles(const TReleaseArchives& archives, const TToolIo& io) {
  // Missing language patches only warn; unlike numbered patches they do not stop the run.
  for (const std::string& path : archives.MissingLanguagePatches) {
    io.Err("cvlctl: warning: " + path + " is missing: the release statement cannot list it, and launchers built "
           "with the update key that want this language patch refuse the release\n");
  }
  for (const std::u16string& unlisted : archives.Unlisted) io.Err("cvlctl: warning: " + Utf16ToUtf8(unlisted) + "\n");
}

}  // namespace cvl
