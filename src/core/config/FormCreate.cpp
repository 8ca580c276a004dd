#include "core/config/FormCreate.h"

#include <vector>

#include "core/config/ConfigDocument.h"
#include "core/crypto/StringCipher.h"
#include "core/base/SystemErrors.h"
#include "core/text/TextEncoding.h"

namespace cvl {
namespace {

std::optional<std::int64_t> DecimalSerial(const std::u16string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  return value;
}

void ApplyOptions(TLauncherSettings& settings, const TConfigDocument& config) {
  settings.FInstallClient = config.ReadBool(OptionsSection, InstallClientKey, false);
  settings.FEnglishClient = config.ReadBool(OptionsSection, LanguageKey, true);
  settings.FZephraneVersion = config.ReadBool(OptionsSection, ZephraneKey, false);
  settings.FUpdateClientLanguage = config.ReadBool(OptionsSection, UpdateClientLanguageKey, false);
  settings.FClientActualPatchVersion = config.ReadInteger(OptionsSection, PatchVersionKey, 0);
  settings.FKeepUpdateFiles = config.ReadBool(OptionsSection, KeepUpdateFilesKey, false);
  // A serial that is no number counts as none: any statement is accepted, and the next
  // one accepted writes a good one.
  const std::u16string serial = config.ReadString(OptionsSection, ReleaseSerialKey, u"");
  settings.FReleaseSerial = DecimalSerial(serial);
  settings.FBadLauncherVersion = config.ReadString(OptionsSection, BadLauncherVersionKey, u"");
}

// The encrypted override of the connector server's address; an empty entry is none.
void ApplyUserOverride(TLauncherSettings& settings, const TConfigDocument& config) {
  const std::u16string recovery = config.ReadString(UserSection, RecoveryKey, u"");
  if (!recovery.empty()) settings.FConnectInfo.App_center_ip = DecryptString(recovery, UserKeyText);
  const std::u16string email = config.ReadString(UserSection, EmailKey, u"");
  if (!email.empty()) settings.FConnectInfo.App_center_port = StrToInt(DecryptString(email, UserKeyText));
}

// The configuration as read, for the rewrite once writing is known to be allowed.
struct TReadConfiguration {
  TConfigDocument Config;
  TTextEncoding Encoding = TTextEncoding::Ansi;
  bool Exists = false;
};

TReadConfiguration ReadConfiguration(TLauncherSettings& settings, ILocalFiles& files) {
  const std::optional<std::string> bytes = files.ReadWholeFile(settings.FConfigFileName);
  const TDecodedText decoded = DecodeText(bytes.value_or(std::string()), files.AnsiCodePage());
  TReadConfiguration read{TConfigDocument::Parse(decoded.Text), decoded.Encoding, bytes.has_value()};

  ApplyOptions(settings, read.Config);
  ApplyUserOverride(settings, read.Config);
  settings.FInstallFiles = read.Config.SectionLines(PreSection);
  return read;
}

// With nothing left to install, the file is tidied on every start (and made when it was
// missing); while [Pre] has entries it stays exactly as the operator wrote it.
void RewriteConfiguration(TLauncherSettings& settings, ILocalFiles& files, TReadConfiguration& read) {
  if (!settings.FInstallFiles.empty()) return;
  read.Config.EraseSection(PreSection);
  try {
    files.WriteWholeFile(settings.FConfigFileName,
                         EncodeText(read.Config.ToText(), read.Encoding, files.AnsiCodePage()));
  } catch (const Exception& error) {
    settings.FWriteProblem = error.Message();
  }
}

// The first place a run writes to that this program may not, and why; empty when none.
std::u16string FindWriteProblem(IFormCreatePlatform& platform, const TLauncherSettings& settings,
                                const std::u16string& programDirectory, bool configExists) {
  std::vector<std::u16string> paths{programDirectory, settings.FBaseDirectory};
  // The configuration file itself only where it exists; else the folder says it all.
  if (configExists) paths.insert(paths.begin() + 1, settings.FConfigFileName);
  for (const std::u16string& path : paths) {
    const std::u16string problem = platform.WriteProblem(path);
    if (!problem.empty()) return (path.empty() ? u"the current folder" : path) + u": " + problem;
  }
  return {};
}

void ReadInstallFolder(TLauncherSettings& settings, IFormCreatePlatform& platform) {
  settings.FBaseDirectory.clear();
  const std::u16string valueName(settings.FZephraneVersion ? InstallPathZephraneValue : InstallPathValue);
  std::u16string path = platform.ReadLocalMachineString(std::u16string(InstallPathKey), valueName);
  if (path.empty()) return;
  if (path.back() != u'\\') path += u'\\';
  settings.FBaseDirectory = path;
}

}  // namespace

TFormCreateResult FormCreate(IFormCreatePlatform& platform, bool relaunched) {
  TFormCreateResult result;
  TLauncherSettings& settings = result.Settings;
  try {
    settings.FDebug = platform.IsDebuggerPresent();

    const std::u16string programDirectory = platform.Files().ProgramDirectory();
    settings.FConfigFileName = programDirectory + std::u16string(ConfigFileName);
    settings.FConnectInfo.App_center_ip = std::u16string(DefaultConnectorAddress);
    settings.FConnectInfo.App_center_port = DefaultConnectorPort;

    TReadConfiguration read = ReadConfiguration(settings, platform.Files());
    ReadInstallFolder(settings, platform);

    if (settings.FDebug) {
      platform.ShowMessage(std::u16string(DebugMessageText));
      settings.FBaseDirectory = programDirectory;
    }

    settings.FWriteProblem = FindWriteProblem(platform, settings, programDirectory, read.Exists);
    if (!settings.FWriteProblem.empty()) {
      result.NeedsElevation = !relaunched;
      return result;
    }
    RewriteConfiguration(settings, platform.Files(), read);
  } catch (...) {
    result.Error = std::current_exception();
  }
  return result;
}

}  // namespace cvl
