// check-server: what a launcher at any level meets in the folder the web server serves,
// checked with the launcher's own code: the answer's decoding, the ZIP reader and the
// extractor's name checks, the configuration reader for [Pre].
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

#include "check/ArchiveCheck.h"
#include "check/Findings.h"
#include "check/StatementCheck.h"
#include "Commands.h"
#include "settings/MakeInfo.h"
#include "files/ReleaseFiles.h"
#include "files/ServerFolders.h"
#include "signing/SignedFiles.h"
#include "ToolSupport.h"
#include "core/text/BodyText.h"
#include "core/config/ConfigDocument.h"
#include "core/update/ConnectInfo.h"
#include "core/config/FormCreate.h"
#include "core/text/JsonText.h"
#include "core/update/ServerInfo.h"
#include "core/crypto/StringCipher.h"
#include "core/text/Text.h"
#include "core/text/AnsiCodePage.h"
#include "core/text/TextEncoding.h"

namespace cvl {
namespace {

// Printed by RunCheckServer when help is asked for; the command then returns 0 without checking
// anything.
constexpr std::string_view kCheckServerUsage =
    "usage: cvlctl check-server --settings SETTINGS.json --root SERVER_ROOT [--key update-key.pub]...\n"
    "                           [--pre LAUNCHER.cfg]\n"
    "\n"
    "Checks what a launcher at any patch level meets in SERVER_ROOT, the folder the web server\n"
    "serves, with the launcher's own code:\n"
    "  - outgame/info decodes, and names the level and patch folder SETTINGS.json gives;\n"
    "  - every patch_1.zip to patch_<patchVersion>.zip is in the patch folder and unpacks:\n"
    "    every entry inflates with a good CRC-32, no name or link the launcher refuses;\n"
    "  - both language patches (connector/patch/) are there and unpack;\n"
    "  - no archive holds what an archiver adds by mistake: a __MACOSX/ folder, names outside\n"
    "    ASCII without the UTF-8 flag (the launcher would read them in code page 437);\n"
    "  - with --pre, every prerequisite archive that [Pre] of LAUNCHER.cfg names is there,\n"
    "    unpacks and holds its installer (the archive's name with .exe) at its top;\n"
    "  - with --key (one or more public keys, as a launcher built with them has), every one of\n"
    "    these files has its signature FILE.sig beside it, made by one of the keys; and the\n"
    "    signed release statement outgame/release is there, signed by one of the keys, well\n"
    "    formed, not expired (a warning within a day of it), of the answer's level, listing\n"
    "    every patch and language patch with the size and SHA-256 of the file, and naming a\n"
    "    launcher file (if any) of its size, SHA-256, signature and version; every delta\n"
    "    archive it lists is there as listed and reads as one, the store holding an object\n"
    "    for each file it carries, and the level's manifest store/level_<N>.manifest it\n"
    "    lists is there as listed, and every object it names inflates to its file.\n"
    "One line per finding: 'fault: ...', 'warning: ...' or 'note: ...'. Exit status 1 when\n"
    "there is a fault.\n";

// A fixed server address handed to DecodeServerInfo in every decode here, since the served folder
// is read from disk rather than fetched.
constexpr std::u16string_view kProbeServer = u"http://127.0.0.1:8080";
// The content type DecodeBodyText gets for the served info file, so its bytes are turned into text
// the way a launcher's HTTP answer would be.
constexpr std::string_view kAnswerType = "application/json; charset=utf-8";

// The parsed command line: Pre is set only with --pre, and Keys holds every --key in the order
// given and may be empty.
struct TCheckArgs {
  std::string Settings;
  std::string Root;
  std::optional<std::string> Pre;
  std::vector<std::string> Keys;
};

// Index 0 is skipped. Each option takes the argument after it as its value; --key may repeat and
// accumulates, while --settings, --root and --pre throw EUsage when given twice. Example: "--root
// www --settings s.json --key a.pub --key b.pub" gives Keys {a.pub, b.pub} and no Pre. A missing
// --settings or --root throws EUsage after the loop.
TCheckArgs ParseArgs(const std::vector<std::u16string>& args) {
  std::optional<std::string> settings, root, pre;
  std::vector<std::string> keys;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Points at the optional that receives this option's value; --key is handled apart because it
    // collects into a vector.
    std::optional<std::string>* into = nullptr;
    if (args[i] == u"--key") {
      if (i + 1 >= args.size()) throw EUsage(u"--key needs a key file");
      keys.push_back(PathArgument(args[++i]));
      continue;
    }
    if (args[i] == u"--settings") {
      into = &settings;
    } else if (args[i] == u"--root") {
      into = &root;
    } else if (args[i] == u"--pre") {
      into = &pre;
    } else {
      throw EUsage(u"unexpected argument " + Quoted(args[i]));
    }
    // Tested before the "given twice" check, so a trailing "--root" reports the missing value.
    if (i + 1 >= args.size()) throw EUsage(args[i] + u" needs a value");
    if (*into) throw EUsage(args[i] + u" given twice");
    *into = PathArgument(args[++i]);
  }
  if (!settings) throw EUsage(u"--settings SETTINGS.json is missing");
  if (!root) throw EUsage(u"--root SERVER_ROOT is missing");
  return {*settings, *root, pre, keys};
}

class TCheck {
 public:
  // FKeys is built from FArgs.Keys, which works only because FArgs is declared before FKeys and is
  // therefore moved in first; keep that member order.
  TCheck(TCheckArgs args, const TToolIo& io)
      : FArgs(std::move(args)), FIo(io), FKeys(ReadPublicKeyFiles(FArgs.Keys)), FFindings(io) {}

  // Order matters: SettingsAnswer sets FWantedAnswer, which ServedAnswer compares against, and
  // CheckPatches sets FPatchFolder, which the release statement check uses. Language patches are
  // checked even when no answer could be read. The statement is checked only when the served
  // answer decoded and at least one key was given. Only faults make the exit status 1; warnings
  // and notes do not.
  int Run() {
    const std::optional<TConnectInfo> wanted = SettingsAnswer();
    const std::optional<TConnectInfo> served = ServedAnswer(wanted);
    std::int32_t patches = 0;
    if (served) patches = CheckPatches(*served);
    CheckLanguagePatches();
    std::u16string pre;
    if (FArgs.Pre) pre = CheckPrerequisites();
    const bool statement = served && !FKeys.empty();
    if (statement) CheckReleaseStatement(FArgs.Root, served->PatchVersion, FPatchFolder, FKeys, UtcNow(), FFindings);
    // For example, served level 3 with a usable patch folder gives "patches 1 to 3". Level 0, a
    // patch list that is not JSON, or a patch list naming no usable folder all give "the answer
    // names none".
    const std::string checked = !served     ? "no numbered patches (no answer names them)"
                                : patches > 0 ? "patches 1 to " + std::to_string(patches)
                                              : "no numbered patches (the answer names none)";
    const int warnings = FFindings.Warnings();
    FIo.Out("check-server: " + std::to_string(FFindings.Faults()) + " fault(s)" +
            (warnings > 0 ? ", " + std::to_string(warnings) + " warning(s)" : "") + "; checked the info answer, " +
            checked + ", the language patches" + Utf16ToUtf8(pre) + (statement ? ", the release statement" : "") +
            (FKeys.empty() ? "" : ", and their signatures") + "\n");
    return FFindings.Faults() == 0 ? 0 : 1;
  }

 private:
  void Fault(std::string_view where, std::u16string_view what) { FFindings.Fault(where, what); }
  void Note(std::string_view where, std::u16string_view what) { FFindings.Note(where, what); }

  // The decode result is discarded here. In ServedAnswer, by contrast, any result other than 1 is
  // a fault.
  static TConnectInfo Decoded(const std::u16string& answer) {
    TConnectInfo info;
    DecodeServerInfo(answer, kProbeServer, info);
    return info;
  }

  // Builds the answer make-info would write from the settings file and keeps its bytes in
  // FWantedAnswer for ServedAnswer's byte comparison, then returns it decoded. A missing or
  // rejected settings file is a fault and yields nullopt, so the served answer is not compared at
  // all.
  std::optional<TConnectInfo> SettingsAnswer() {
    const auto bytes = ReadSmallFile(FArgs.Settings);
    if (!bytes) {
      Fault(FArgs.Settings, u"missing");
      return std::nullopt;
    }
    try {
      FWantedAnswer = InfoAnswerOf(*bytes, Utf8ToUtf16(FArgs.Settings));
    } catch (const EBadInput& error) {
      Fault(FArgs.Settings, error.Message());
      return std::nullopt;
    }
    return Decoded(Utf8ToUtf16(FWantedAnswer));
  }

  // Names the first value of the answer the launcher cannot read.
  std::u16string WhyUnreadable(const std::u16string& text) {
    // Replays the decoding step by step to name a cause. Keys are tried in ServerInfoKeys order,
    // so the first key that is absent or will not decrypt is the one named; the decrypted object
    // then goes through InfoAnswerOf as a settings file would.
    const auto answer = ParseJsonText(text);
    if (!answer || !answer->is_object()) return u"it is not one JSON object";
    nlohmann::json plain = nlohmann::json::object();
    for (const std::u16string_view key : ServerInfoKeys()) {
      const std::string key8 = Utf16ToUtf8(key);
      if (!answer->contains(key8)) return u"it lacks " + Quoted(key);
      std::u16string value;
      try {
        value = GetJsonString(*answer, key);
        // Only the first key of ServerInfoKeys is stored in plain text; every other value is
        // decrypted with ServerKeyText.
        plain[key8] = Utf16ToUtf8(key == ServerInfoKeys().front() ? value : DecryptString(value, ServerKeyText));
      } catch (const Exception&) {
        return Quoted(key) + u" does not decrypt with the server key";
      }
    }
    try {
      InfoAnswerOf(plain.dump(), u"it");
    } catch (const EBadInput& error) {
      return error.Message();
    }
    // Every step passed, yet DecodeServerInfo still rejected the answer, so no narrower cause can
    // be named.
    return u"the launcher does not read it";
  }

  // Requires the served info file to decode as text and DecodeServerInfo to return 1; otherwise
  // every launcher stops, so it is a fault and the result is nullopt. When it differs from
  // make-info's output, only a different level or patch list is a fault; other differences are a
  // note.
  std::optional<TConnectInfo> ServedAnswer(const std::optional<TConnectInfo>& wanted) {
    const std::string path = InfoAnswerPath(FArgs.Root);
    const auto bytes = ReadSmallFile(path);
    if (!bytes) {
      Fault(path, u"missing: every launcher shows \"Server not available! Closing the launcher...\"");
      return std::nullopt;
    }
    const auto text = DecodeBodyText(kAnswerType, *bytes);
    TConnectInfo served;
    if (!text || DecodeServerInfo(*text, kProbeServer, served) != 1) {
      Fault(path, u"the launcher cannot read it (" + (text ? WhyUnreadable(*text) : u"no UTF-8 text") +
                      u"): every launcher shows \"Server not available! Closing the launcher...\"");
      return std::nullopt;
    }
    // The byte comparison comes first, so an identical file skips the field comparison. `wanted`
    // guards the case where FWantedAnswer was never set.
    if (wanted && *bytes != FWantedAnswer) {
      if (served.PatchVersion != wanted->PatchVersion || served.PatchList != wanted->PatchList) {
        Fault(path, u"names patch level " + IntToText(served.PatchVersion) + u" and the patch list " +
                        served.PatchList + u", " + Utf8ToUtf16(FArgs.Settings) + u" level " +
                        IntToText(wanted->PatchVersion) + u" and " + wanted->PatchList +
                        u": remake it with make-info, or run the release again to finish it");
      } else {
        Note(path, u"differs from what make-info makes of " + Utf8ToUtf16(FArgs.Settings) + u" in other values");
      }
    }
    return served;
  }

  // The signature a launcher built with the keys fetches beside the file.
  void CheckSignature(const std::string& path) {
    if (FKeys.empty()) return;
    // Takes the part after the last slash or backslash, e.g. "www/patch/patch_2.zip" gives
    // "patch_2.zip". With no separator, npos + 1 wraps to 0 and the whole path is used.
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    if (const auto problem = SignatureProblem(FKeys, path, name)) Fault(path, *problem);
  }

  // Anything that is not a file gets only the caller's missing message. Otherwise every archive
  // fault is reported, and the signature is still checked even when the archive had faults.
  void CheckArchiveAt(const std::string& path, std::u16string_view missing) {
    if (KindOfTarget(path) != TFileKind::File) {
      Fault(path, missing);
      return;
    }
    for (const std::u16string& fault : CheckArchive(path).Faults) Fault(path, fault);
    CheckSignature(path);
  }

  // Returns the served level when the patch folder was found, and 0 otherwise. A patch list that
  // is not JSON is only a note, because launchers fetch nothing; JSON without "download_path" is a
  // fault. FPatchFolder is set only on success, so the statement check otherwise gets nullopt.
  std::int32_t CheckPatches(const TConnectInfo& served) {
    const std::string answer = InfoAnswerPath(FArgs.Root);
    if (!ParseJsonText(served.PatchList)) {
      Note(answer, u"the patch list is no JSON: launchers fetch no numbered patches");
      return 0;
    }
    std::string folder;
    try {
      folder = PatchFolderOf(FArgs.Root, PatchDownloadPath(served.PatchList));
      FPatchFolder = folder;
    } catch (const EJSONException&) {
      Fault(answer, u"the patch list has no \"download_path\": the update of every launcher stops");
      return 0;
    } catch (const EBadInput& error) {
      Fault(answer, error.Message());
      return 0;
    }
    // Checks every level from 1 up to the served level; a level of 0 or below checks no archive.
    for (std::int32_t level = 1; level <= served.PatchVersion && level > 0; ++level) {
      CheckArchiveAt(JoinPath(folder, PatchArchiveName(level)),
                     u"missing: players below level " + IntToText(level) + u" cannot update past it");
    }
    // Widened to 64 bits so that level + 1 cannot overflow at the top of the int32 range. An
    // archive one level past the published one is only a note, since no launcher asks for it yet.
    const std::string next = JoinPath(folder, PatchArchiveName(static_cast<std::int64_t>(served.PatchVersion) + 1));
    if (KindOf(next) != TFileKind::Missing) {
      Note(next, u"beyond the published level " + IntToText(served.PatchVersion) +
                     u" (left by an interrupted release? the next release replaces it)");
    }
    return served.PatchVersion;
  }

  // Both language patches, English first, are checked whatever the served answer says.
  void CheckLanguagePatches() {
    for (const bool english : {true, false}) {
      CheckArchiveAt(JoinPath(LanguagePatchFolder(FArgs.Root), LanguagePatchName(english)),
                     u"missing: players who ask for this language patch get no texts");
    }
  }

  // The installer the launcher runs from a prerequisite archive: the archive's name with
  // its extension (from the last ".") replaced by ".exe".
  static std::u16string InstallerOf(const std::u16string& archive) {
    // For example, "setup.v2.zip" gives "setup.v2.exe", and a name without a dot such as
    // "vcredist" gives "vcredist.exe".
    const std::size_t dot = archive.rfind(u'.');
    return (dot == std::u16string::npos ? archive : archive.substr(0, dot)) + u".exe";
  }

  std::u16string CheckPrerequisites() {
    const std::string& cfg = *FArgs.Pre;
    const auto bytes = ReadSmallFile(cfg);
    if (!bytes) {
      Fault(cfg, u"missing");
      return u", no prerequisites";
    }
    // The configuration as the launcher reads it; the ANSI code page of Western systems.
    const TConfigDocument config = TConfigDocument::Parse(DecodeText(*bytes, TWindows1252CodePage()).Text);
    const std::vector<std::u16string> lines = config.SectionLines(PreSection);
    if (lines.empty()) {
      Note(cfg, u"no [Pre] entries: the launcher installs no prerequisites");
      return u", no prerequisites";
    }
    if (lines.size() < 4) {
      Fault(cfg, u"[Pre] holds " + IntToText(static_cast<long long>(lines.size())) + u" of the 4 entries the launcher needs");
      return u", no prerequisites";
    }
    std::vector<std::u16string> plain;
    for (std::size_t i = 0; i < 4; ++i) {
      try {
        plain.push_back(DecryptString(lines[i], ServerKeyText));
      } catch (const Exception& error) {
        Fault(cfg, u"[Pre] entry " + IntToText(static_cast<long long>(i)) + u" does not decrypt: " + error.Message());
        return u", no prerequisites";
      }
    }
    std::string folder;
    try {
      folder = ServedFolderOf(FArgs.Root, plain[0], u"the [Pre] folder");
    } catch (const EBadInput& error) {
      Fault(cfg, error.Message());
      return u", no prerequisites";
    }
    for (std::size_t i = 1; i < 4; ++i) {
      const std::string path = JoinPath(folder, Utf16ToUtf8(plain[i]));
      // A missing archive is a fault, but the loop goes on to the remaining ones.
      if (KindOfTarget(path) != TFileKind::File) {
        Fault(path, u"missing: the launcher's first start cannot install this prerequisite");
        continue;
      }
      const TArchiveReport report = CheckArchive(path);
      for (const std::u16string& fault : report.Faults) Fault(path, fault);
      CheckSignature(path);
      const std::u16string installer = InstallerOf(plain[i]);
      bool found = false;
      // Only top-level files count, and case is ignored for ASCII letters, so "SETUP.EXE" matches
      // "setup.exe".
      for (const std::u16string& file : report.TopFiles) found = found || UpperAscii(file) == UpperAscii(installer);
      // Reported only for an archive without other faults, so a damaged archive is not blamed a
      // second time for its installer.
      if (!found && report.Faults.empty()) {
        Fault(path, u"holds no " + Quoted(installer) + u" at its top, the installer the launcher runs");
      }
    }
    return u", the prerequisites of " + Utf8ToUtf16(cfg);
  }

  TCheckArgs FArgs;
  // Only a reference is held, so the io object must outlive the check.
  const TToolIo& FIo;
  std::vector<TP256Point> FKeys;
  // The bytes make-info would write for the settings file; empty until SettingsAnswer succeeds.
  std::string FWantedAnswer;
  // Set by CheckPatches only when the patch list names a usable folder; it is passed on to the
  // release statement check.
  std::optional<std::string> FPatchFolder;
  // Counts faults and warnings; Run's summary and exit status both come from it.
  TFindings FFindings;
};

}  // namespace

// Usage errors from ParseArgs leave this function as EUsage exceptions; they are not caught here.
int RunCheckServer(const std::vector<std::u16string>& args, const TToolIo& io) {
  if (WantsHelp(args)) {
    io.Out(std::string(kCheckServerUsage));
    return 0;
  }
  return TCheck(ParseArgs(args), io).Run();
}

}  // namespace cvl
