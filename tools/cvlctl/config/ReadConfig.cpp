// read-config: what the launcher reads from a CVLauncher.cfg at its next start.
//
// The file goes through the launcher's own creation handler (FormCreate) on a dry-run
// platform that hands it the file and catches the rewrite instead of writing it, so the
// report and the launcher read the same file the same way.
#include <algorithm>
#include <optional>
#include <string_view>

#include "Commands.h"
#include "ToolSupport.h"
#include "core/config/ConfigDocument.h"
#include "core/config/ConfigNames.h"
#include "core/config/FormCreate.h"
#include "core/update/LauncherTexts.h"
#include "core/update/ServerInfo.h"
#include "core/crypto/StringCipher.h"
#include "core/text/Text.h"
#include "core/text/TextEncoding.h"

namespace cvl {
namespace {

constexpr std::string_view kReadConfigUsage =
    "usage: cvlctl read-config FILE\n"
    "\n"
    "Shows what the launcher reads from FILE (a CVLauncher.cfg) at its next start: the\n"
    "options with their defaults, the connector server after the decrypted [User] override,\n"
    "the decrypted [Pre] entries, and the lines the launcher drops or rewrites when it\n"
    "tidies the file. FILE is not changed. A file without a byte-order mark is read as\n"
    "Windows-1252, the ANSI code page of Western systems.\n"
    "Exit status 1 when the launcher would stop on the file (a [User] value that does not\n"
    "decrypt, a [Pre] section it cannot use) or FILE cannot be read.\n";

// The launcher's files for one dry run: the configuration is the given bytes, and the
// rewrite is kept here instead of reaching the disk.
class TDryRunFiles : public ILocalFiles {
 public:
  // ReadWholeFile ignores the path it is given, so every file FormCreate reads gets these same
  // bytes.
  explicit TDryRunFiles(std::string bytes) : FBytes(std::move(bytes)) {}
  std::u16string ProgramDirectory() override { return u""; }
  std::optional<std::string> ReadWholeFile(const std::u16string&) override { return FBytes; }
  // Only the last write is kept, and Rewrite stays nullopt when FormCreate writes nothing;
  // ReportNextStart tells these two cases apart.
  void WriteWholeFile(const std::u16string&, std::string_view bytes) override { Rewrite = std::string(bytes); }
  // Windows-1252 is used as the ANSI code page, matching what the usage text promises for files
  // without a byte-order mark.
  const IAnsiCodePage& AnsiCodePage() override { return FCodePage; }

  std::optional<std::string> Rewrite;

 private:
  std::string FBytes;
  TWindows1252CodePage FCodePage;
};

// No debugger and no install folder in the registry: the file alone decides.
class TDryRunPlatform : public IFormCreatePlatform {
 public:
  // Holds a reference, so the TDryRunFiles must outlive the platform; RunReadConfig declares it
  // first.
  explicit TDryRunPlatform(TDryRunFiles& files) : FFiles(files) {}
  bool IsDebuggerPresent() override { return false; }
  // Messages are swallowed; FormCreate's failures reach the report through
  // TFormCreateResult::Error instead.
  void ShowMessage(const std::u16string&) override {}
  std::u16string ReadLocalMachineString(const std::u16string&, const std::u16string&) override { return u""; }
  ILocalFiles& Files() override { return FFiles; }
  // The report describes a start that may write where it must.
  std::u16string WriteProblem(const std::u16string&) override { return u""; }

 private:
  TDryRunFiles& FFiles;
};

// Flag is a pointer to a bool member of TLauncherSettings, read through state.*Flag in
// OptionValue.
struct TOption {
  std::u16string_view Key;
  bool TLauncherSettings::*Flag;  // null for PatchVersion, the one integer
};

// The option names as the operator writes them, with the field each one sets.
const TOption kOptions[] = {
    {InstallClientKey, &TLauncherSettings::FInstallClient},
    {LanguageKey, &TLauncherSettings::FEnglishClient},
    {ZephraneKey, &TLauncherSettings::FZephraneVersion},
    {UpdateClientLanguageKey, &TLauncherSettings::FUpdateClientLanguage},
    {PatchVersionKey, nullptr},
    {KeepUpdateFilesKey, &TLauncherSettings::FKeepUpdateFiles},
};

// Text goes to Out, while each entry of Problems goes to Err and makes the exit status 1.
struct TReport {
  std::u16string Text;
  std::vector<std::u16string> Problems;
  void Line(std::u16string_view line) { Text += std::u16string(line) + u"\n"; }
};

// Never truncates: Padded(u"abc", 5) gives "abc  ", and Padded(u"abc", 2) returns "abc" unchanged.
std::u16string Padded(std::u16string_view text, std::size_t width) {
  std::u16string padded(text);
  if (padded.size() < width) padded.append(width - padded.size(), u' ');
  return padded;
}

// A flag shows as "true" or "false"; the entry with a null Flag shows FClientActualPatchVersion in
// decimal.
std::u16string OptionValue(const TOption& option, const TLauncherSettings& state) {
  return option.Flag ? (state.*option.Flag ? u"true" : u"false") : IntToText(state.FClientActualPatchVersion);
}

void ReportOptions(TReport& report, const TConfigDocument& config, const TLauncherSettings& state) {
  report.Line(SectionHeader(OptionsSection));
  // The value column is as wide as its widest value and a blank or two.
  std::size_t width = 7;
  for (const TOption& option : kOptions) width = std::max(width, OptionValue(option, state).size() + 2);
  for (const TOption& option : kOptions) {
    const std::u16string value = OptionValue(option, state);
    // The raw text decides only the origin column, while the value column shows what FormCreate
    // actually settled.
    const auto raw = config.ReadString(OptionsSection, option.Key);
    std::u16string origin = u"(default)";
    // For example, raw "1" gives "from \"1\"", while raw "yes" fails ConfigInteger and gives
    // "(default; \"yes\" is no number)".
    if (raw && ConfigInteger(*raw)) {
      origin = u"from " + Quoted(*raw);
    } else if (raw) {
      origin = u"(default; " + Quoted(*raw) + u" is no number)";
    }
    // The key column is a fixed 22 wide, and longer keys simply push the value over.
    report.Line(u"  " + Padded(option.Key, 22) + Padded(value, width) + origin);
  }
}

// When FormCreate failed, only its message is shown, because the launcher never settles a
// connector server in that case.
void ReportConnector(TReport& report, const TConfigDocument& config, const TLauncherSettings& state,
                     const std::optional<std::u16string>& error) {
  report.Line(SectionHeader(UserSection));
  if (error) {
    report.Line(u"  connector server      not settled: the launcher stops at [User] with the error box");
    report.Line(u"                        " + *error);
    return;
  }
  // These checks only see whether the entries are non-empty; the values that were applied are read
  // from state below.
  const bool recovery = !config.ReadString(UserSection, RecoveryKey, u"").empty();
  const bool email = !config.ReadString(UserSection, EmailKey, u"").empty();
  const TConnectInfo& info = state.FConnectInfo;
  std::u16string origin = u"(default)";
  if (recovery || email) {
    origin = std::u16string(u"(") + (recovery ? u"address from recovery" : u"default address") + u", " +
             (email ? u"port from email" : u"default port") + u")";
  }
  // The address and port come from FConnectInfo as FormCreate left it, so any [User] override is
  // already applied.
  report.Line(u"  connector server      " + info.App_center_ip + u":" + IntToText(info.App_center_port) + u"  " + origin);
}

// Each [Pre] line is decrypted with the server key, the same key make-pre seals them with.
void ReportPre(TReport& report, const TLauncherSettings& state) {
  const std::vector<std::u16string>& lines = state.FInstallFiles;
  report.Line(SectionHeader(PreSection));
  if (lines.empty()) {
    report.Line(u"  no entries: the launcher asks the connector server for patches");
    return;
  }
  const std::u16string_view labels[] = {u"folder", texts::kLabelWebView, texts::kLabelRuntime2012,
                                        texts::kLabelRuntime2022};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only the first four entries have labels; later ones show "(not read)", and failures to
    // decrypt them add no problem.
    const std::u16string label = i < 4 ? std::u16string(labels[i]) : u"(not read)";
    std::u16string plain;
    try {
      plain = DecryptString(lines[i], ServerKeyText);
    } catch (const EDecryptError& e) {
      report.Line(u"  " + IntToText(i) + u" " + Padded(label, 24) + u"does not decrypt");
      if (i < 4) report.Problems.push_back(u"[Pre] entry " + IntToText(i) + u" does not decrypt: " + e.Message());
      continue;
    }
    std::u16string shown = plain;
    // Entry 0 is also shown joined to MakeBaseServerAdr of the settled connector server, giving
    // the full folder address.
    if (i == 0) shown += u"  -> " + MakeBaseServerAdr(state.FConnectInfo) + plain;
    report.Line(u"  " + IntToText(i) + u" " + Padded(label, 24) + shown);
    // For example, "/pre/" passes, while "/pre" or an empty entry adds a problem.
    if (i == 0 && (plain.empty() || plain.front() != u'/' || plain.back() != u'/')) {
      report.Problems.push_back(u"[Pre] entry 0 must be a folder beginning and ending with '/'");
    }
  }
  // Three entries give "[Pre] holds 3 entries; the launcher needs 4"; more than four adds no
  // problem here.
  if (lines.size() < 4) {
    report.Problems.push_back(u"[Pre] holds " + IntToText(lines.size()) + (lines.size() == 1 ? u" entry" : u" entries") +
                              u"; the launcher needs 4");
  }
}

// Lines of the file that do not come back unchanged in the rewrite (each line of the
// rewrite matches one line of the file, wherever it stands).
std::vector<std::pair<std::size_t, std::u16string>> LostLines(const std::u16string& before, const std::u16string& after) {
  // kept works as a multiset: each match is erased, so a line that appears twice in the file but
  // once in the rewrite is listed as lost once.
  std::vector<std::u16string> kept = SplitLines(after);
  std::vector<std::pair<std::size_t, std::u16string>> lost;
  const std::vector<std::u16string> lines = SplitLines(before);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Blank lines are never reported, since the rewrite may drop them.
    if (lines[i].empty()) continue;
    const auto match = std::find(kept.begin(), kept.end(), lines[i]);
    if (match != kept.end()) {
      kept.erase(match);
    } else {
      // Line numbers count from 1, including blank lines.
      lost.emplace_back(i + 1, lines[i]);
    }
  }
  return lost;
}

// The rewrite keeps the encoding the file was read in.
std::u16string EncodingName(TTextEncoding encoding) {
  // Ansi, like any value not listed, falls through to the return after the switch.
  switch (encoding) {
    case TTextEncoding::Utf8:
      return u"(UTF-8 with its byte-order mark)";
    case TTextEncoding::Utf16LE:
      return u"(UTF-16 little-endian with its byte-order mark)";
    case TTextEncoding::Utf16BE:
      return u"(UTF-16 big-endian with its byte-order mark)";
    case TTextEncoding::Ansi:
      break;
  }
  return u"(ANSI code page, no byte-order mark)";
}

// Relies on ReportPre having run first: at this point Problems holds only its findings, and a
// [Pre] with problems means the start stops before any rewrite.
void ReportNextStart(TReport& report, const TDecodedText& decoded, const std::string& bytes,
                     const TDryRunFiles& files, const TLauncherSettings& state) {
  report.Line(u"At its next start the launcher");
  if (!state.FInstallFiles.empty() && !report.Problems.empty()) {
    report.Line(u"  tries to install the prerequisites of [Pre] and stops on the entries above;");
    report.Line(u"  the file stays as it is, so every start stops the same way until [Pre] is mended.");
    return;
  }
  if (!state.FInstallFiles.empty()) {
    report.Line(u"  installs the prerequisites of [Pre] and starts the client, leaving this file as it is;");
    report.Line(u"  after a successful installation it erases [Pre], and the start after that asks for patches.");
    return;
  }
  // No write at all, or a write of the very same bytes, both count as an unchanged file.
  if (!files.Rewrite || *files.Rewrite == bytes) {
    report.Line(u"  rewrites this file unchanged.");
    return;
  }
  // The rewrite is decoded again to learn the encoding it was written in, and to compare its lines
  // with the original text.
  const TDecodedText after = DecodeText(*files.Rewrite, TWindows1252CodePage());
  const auto lost = LostLines(decoded.Text, after.Text);
  const std::u16string how = u"  rewrites this file " + EncodingName(after.Encoding);
  if (lost.empty()) {
    report.Line(how + u"; every line stays (only blank lines and line ends change).");
  } else {
    report.Line(how + u" and drops or rewrites these lines:");
    for (const auto& [number, line] : lost) report.Line(u"    line " + IntToText(number) + u": " + line);
  }
  report.Line(u"  The file then reads:");
  for (const std::u16string& line : SplitLines(after.Text)) report.Line(u"    " + line);
}

}  // namespace

int RunReadConfig(const std::vector<std::u16string>& args, const TToolIo& io) {
  if (WantsHelp(args)) {
    io.Out(std::string(kReadConfigUsage));
    return 0;
  }
  // Exactly one argument is taken; one starting with '-' and longer than one character is refused
  // as an option.
  if (args.size() != 2 || (args[1].size() > 1 && args[1][0] == u'-')) throw EUsage(u"read-config takes one FILE");
  const auto bytes = io.ReadFile(args[1]);
  if (!bytes) throw EBadInput(u"cannot read " + Quoted(args[1]));

  // files is declared before platform because the platform holds a reference to it.
  TDryRunFiles files(*bytes);
  TDryRunPlatform platform(files);
  TFormCreateResult read = FormCreate(platform);
  const TLauncherSettings& state = read.Settings;
  std::optional<std::u16string> error;
  // FormCreate hands back its failure as a stored exception; it is rethrown only to get its
  // Message, and a type not derived from Exception propagates out of the command.
  if (read.Error) {
    try {
      std::rethrow_exception(read.Error);
    } catch (const Exception& e) {
      error = e.Message();
    }
  }
  // The same bytes are decoded here a second time so that the raw option text and the original
  // lines are available for the report.
  const TDecodedText decoded = DecodeText(*bytes, TWindows1252CodePage());
  const TConfigDocument config = TConfigDocument::Parse(decoded.Text);

  TReport report;
  ReportOptions(report, config, state);
  ReportConnector(report, config, state, error);
  // With an error, the launcher stops at [User], so the [Pre] section and the next-start report
  // are left out.
  if (error) {
    report.Problems.push_back(u"the launcher stops reading [User] with the error box: " + *error);
  } else {
    ReportPre(report, state);
    ReportNextStart(report, decoded, *bytes, files, state);
  }
  io.Out(Utf16ToUtf8(report.Text));
  for (const std::u16string& problem : report.Problems) io.Err(Utf16ToUtf8(u"cvlctl: " + args[1] + u": " + problem + u"\n"));
  // For example, a single [Pre] entry that does not decrypt prints the whole report and then exits
  // with status 1.
  return report.Problems.empty() ? 0 : 1;
}

}  // namespace cvl
