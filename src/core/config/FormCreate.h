// The main window's creation handler: settles the options of "CVLauncher.cfg", the
// connector server's address, the [Pre] list, the install folder and developer mode.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "core/config/ConfigNames.h"
#include "core/config/FormCreatePlatform.h"
#include "core/config/LauncherSettings.h"

namespace cvl {

inline constexpr std::u16string_view ConfigFileName = u"CVLauncher.cfg";
inline constexpr std::u16string_view InstallPathKey = u"\\SOFTWARE\\WOW6432Node\\Corvanthe";
inline constexpr std::u16string_view InstallPathValue = u"InstallPath";
inline constexpr std::u16string_view InstallPathZephraneValue = u"InstallPathZephrane";
inline constexpr std::u16string_view DebugMessageText = u"Debug!";
inline constexpr std::u16string_view DefaultConnectorAddress = u"127.0.0.1";
inline constexpr std::int32_t DefaultConnectorPort = 8080;

// What the creation handler read, and the error that ended the reading early, if any.
struct TFormCreateResult {
  TLauncherSettings Settings;
  std::exception_ptr Error;
  // The program may not write where a run writes, and was not started to carry on
  // another copy's run: it is to start itself once more with the rights to write (the
  // elevation prompt) and end. Settings.FWriteProblem says why, for when it cannot.
  bool NeedsElevation = false;
};

// Reads the settings in order: developer mode, defaults, the configuration file, the
// install folder from the registry, and under a debugger the "Debug!" box with the
// program's folder as install folder. Then, before anything is written, whether the
// program may write beside itself (the configuration, the log) and into the install
// folder; when it may, the configuration is rewritten whole if [Pre] is empty. When it
// may not, nothing is written: a copy started to carry on a run (`relaunched`) records
// the problem in FWriteProblem, any other asks for elevation. A rewrite that fails all
// the same (a file held open past the retries) is recorded there too: the run then only
// offers to start the client. Any other error (EFOpenError, EDecryptError,
// EConvertError, ERegistryException) ends the reading where it happens: the settings
// read so far are kept, and the caller shows the error and goes on with them.
TFormCreateResult FormCreate(IFormCreatePlatform& platform, bool relaunched = false);

}  // namespace cvl
