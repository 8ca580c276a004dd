// publish-launcher: a new launcher for launchers to update themselves to, copied under
// SERVER_ROOT with its signature, then named in a new signed statement of the release.
#include <string_view>

#include "Commands.h"
#include "files/ReleaseFiles.h"
#include "files/StagedFile.h"
#include "launcher/LauncherFile.h"
#include "signing/SignedFiles.h"
#include "statement/StatementCommand.h"
#include "ToolSupport.h"
#include "core/crypto/Sha256Text.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

constexpr std::string_view kPublishUsage =
    "usage: cvlctl publish-launcher --settings SETTINGS.json --root SERVER_ROOT --key update-key.pem\n"
    "                               [--valid DAYS] EXE\n"
    "\n"
    "Publishes the launcher program EXE for launchers built with the update key to update\n"
    "themselves to:\n"
    "  - reads the file version of EXE's version resource (A.B.C.D), which must be greater\n"
    "    than the version of the launcher the published release statement names;\n"
    "  - copies EXE to SERVER_ROOT/launcher/CVLauncher-A.B.C.D.exe and signs it beside it\n"
    "    (.sig, under the name CVLauncher-A.B.C.D.exe);\n"
    "  - writes a new signed release statement naming it, as refresh-release does (serial\n"
    "    one higher, issued now, expiring DAYS days from now, default 7).\n"
    "A launcher updates itself when the statement names a version greater than its own.\n"
    "Refused with nothing written: a file that is no Windows program or has no version\n"
    "resource, a version not greater than the published one, and what refresh-release refuses.\n";

constexpr std::string_view kLauncherFolder = "launcher";
constexpr std::string_view kLauncherFilePrefix = "CVLauncher-";
constexpr std::string_view kLauncherFileSuffix = ".exe";

}  // namespace

int RunPublishLauncher(const std::vector<std::u16string>& args, const TToolIo& io) {
  if (WantsHelp(args)) {
    io.Out(std::string(kPublishUsage));
    return 0;
  }
  // The run bundles the parsed arguments, the next statement with its key, the published level and
  // the listed archives. The later Stage call uses all of them.
  const TStatementRun run = StartStatementRun(args, true, io);
  const TStatementArgs& parsed = run.Args;
  TNextStatement& next = *run.Next;
  // The program is read and its version taken before anything is written, so a file that is not a
  // program, or is too large, leaves the server as it was.
  const TLauncherProgram program = ReadLauncherProgram(*parsed.Program);
  const std::string version = FileVersionText(program.Version);
  if (const auto& published = next.Published(); published && published->Launcher &&
                                                 !(program.Version > published->Launcher->Version)) {
    throw EBadInput(ShownPath(*parsed.Program) + u" is version " + Utf8ToUtf16(version) + u", not greater than " +
                    Utf8ToUtf16(FileVersionText(published->Launcher->Version)) +
                    u", the launcher the release statement names: launchers only ever update to a greater version");
  }

  const std::string name = std::string(kLauncherFilePrefix) + version + std::string(kLauncherFileSuffix);
  const std::string relative = std::string(kLauncherFolder) + "/" + name;
  const std::string folder = JoinPath(parsed.Root, kLauncherFolder);
  if (KindOfTarget(folder) == TFileKind::Missing) MakeFolder(folder);
  // This is checked again after MakeFolder, so a file named launcher, or a failed creation, is
  // refused before staging.
  if (KindOfTarget(folder) != TFileKind::Folder) throw EBadInput(ShownPath(folder) + u" is no folder");
  const std::string path = JoinPath(parsed.Root, relative);
  TStagedFile copy(path);
  copy.Write(program.Bytes);
  copy.Finish();
  TStagedFile signature(SignaturePathOf(path));
  // The signature is made from the staged temporary copy under the final name, so it covers
  // exactly the bytes about to be put in place.
  signature.Write(SignFile(next.Key(), copy.TemporaryPath(), name));
  signature.Finish();
  // The entry lists the version, the relative path, and the size and SHA-256 of the same bytes
  // that were written to the copy.
  next.SetLauncher({program.Version, {relative, program.Bytes.size(), Sha256Of(program.Bytes)}});
  next.Stage(run.Published.Level, run.Archives.Archives, run.Archives.Manifest);

  // The launcher and its signature before the statement that names them.
  copy.PutInPlace();
  signature.PutInPlace();
  // A run that stops before this line leaves a launcher file that no statement names yet, never a
  // statement naming a launcher that is missing.
  next.PutInPlace();
  io.Out("published launcher " + version + ": " + path + " (" + std::to_string(program.Bytes.size()) +
         " bytes), signed\n" + next.Summary() + "\n");
  return 0;
}

}  // namespace cvl
