/*
 * Dispatches the cvlctl command line to one command by its first argument and turns the errors the
 * commands raise into one-line messages on the error stream. The command gets the whole list and
 * handles its own "--help". Every error path returns status 1; only a usage error adds the pointer
 * to the usage text.
 */
#include "CvlCtl.h"

#include <string_view>

#include "Commands.h"
#include "ToolSupport.h"

namespace cvl {
namespace {

constexpr std::string_view kUsage =
    "usage: cvlctl COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  encrypt [--key server|user] TEXT   print the protected form of TEXT\n"
    "  decrypt [--key server|user] TEXT   print the text a protected value holds\n"
    "  make-pre FOLDER WEBVIEW2 RUNTIME1 RUNTIME2\n"
    "                                     print a ready [Pre] section\n"
    "  make-user --address A --port P     print a ready [User] section\n"
    "  make-info [-o FILE] SETTINGS.json  write the protected info answer\n"
    "  read-config FILE                   show what the launcher reads from CVLauncher.cfg\n"
    "  keygen DIR                         make a new update key pair in DIR\n"
    "  sign --key KEY.pem FILE...         write FILE.sig for each file\n"
    "  verify --key KEY.pub FILE...       check each FILE.sig, naming each bad one\n"
    "  release --settings S --root R CLIENT_FOLDER\n"
    "                                     publish what changed in CLIENT_FOLDER as the next patch\n"
    "  check-server --settings S --root R check what launchers meet on the server\n"
    "  refresh-release --settings S --root R --key KEY.pem\n"
    "                                     sign the release statement again (new serial, expiry)\n"
    "  publish-launcher --settings S --root R --key KEY.pem EXE\n"
    "                                     publish EXE as the launcher launchers update to\n"
    "\n"
    "TEXT '-' reads one line from standard input. Texts are ISO 8859-1.\n"
    "Run 'cvlctl COMMAND --help' for one command.\n";

}  // namespace

int RunCvlCtl(const std::vector<std::u16string>& args, const TToolIo& io) {
  // Only the first argument is checked for help here; "cvlctl sign --help" reaches the sign
  // command.
  if (args.empty() || args[0] == u"--help" || args[0] == u"-h" || args[0] == u"help") {
    io.Out(std::string(kUsage));
    // An explicit help request succeeds with 0. An empty command line prints the same text but
    // fails with 1, so a script that forgot the command sees a failure.
    return args.empty() ? 1 : 0;
  }
  try {
    // The command name is matched exactly and case-sensitively; "Encrypt" falls through to the
    // unknown-command error.
    if (args[0] == u"encrypt") return RunEncrypt(args, io);
    if (args[0] == u"decrypt") return RunDecrypt(args, io);
    if (args[0] == u"make-pre") return RunMakePre(args, io);
    if (args[0] == u"make-user") return RunMakeUser(args, io);
    if (args[0] == u"make-info") return RunMakeInfo(args, io);
    if (args[0] == u"read-config") return RunReadConfig(args, io);
    if (args[0] == u"keygen") return RunKeygen(args, io);
    if (args[0] == u"sign") return RunSign(args, io);
    if (args[0] == u"verify") return RunVerify(args, io);
    if (args[0] == u"release") return RunRelease(args, io);
    if (args[0] == u"check-server") return RunCheckServer(args, io);
    if (args[0] == u"refresh-release") return RunRefreshRelease(args, io);
    if (args[0] == u"publish-launcher") return RunPublishLauncher(args, io);
    // Raised as EUsage so that an unknown name gets the same two-line answer as any other bad
    // command line.
    throw EUsage(u"unknown command '" + args[0] + u"'");
  } catch (const EUsage& e) {
    io.Err("cvlctl: " + std::string(e.what()) + "\n");
    io.Err("Run 'cvlctl --help' for usage.\n");
    return 1;
  } catch (const EBadInput& e) {
    io.Err("cvlctl: " + std::string(e.what()) + "\n");
    return 1;
  } catch (const Exception& e) {
    // The platform failed (no cryptography, no memory): one line as well.
    io.Err("cvlctl: " + std::string(e.what()) + "\n");
    // Exceptions that do not derive from Exception are not caught here and leave RunCvlCtl.
    return 1;
  }
}

}  // namespace cvl
