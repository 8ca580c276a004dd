// encrypt and decrypt: one protected value at a time, with either key text.
#include <algorithm>
#include <optional>
#include <string_view>

#include "Commands.h"
#include "ToolSupport.h"
#include "core/crypto/StringCipher.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

// The %s is filled with the command name ("encrypt" or "decrypt") by FormatText in RunCipher, so
// one text serves both commands.
constexpr std::string_view kCipherUsage =
    "usage: cvlctl %s [--key server|user] TEXT\n"
    "\n"
    "  --key server   the key of server answers and [Pre] lines (default)\n"
    "  --key user     the key of the [User] entries 'recovery' and 'email'\n"
    "  TEXT           the text, or '-' to read one line from standard input\n";

// Used only to turn the formatted usage text into the UTF-8 bytes that io.Out takes.
std::string Ascii(std::u16string_view text) { return Utf16ToUtf8(text); }

// KeyText starts as the server key, which is the default the usage text promises when --key is
// absent.
struct TCipherArgs {
  std::string_view KeyText = ServerKeyText;
  std::u16string Text;
  bool Help = false;
};

// args[0] is the command name and is skipped. Options are checked in order, so "--key bad --help"
// throws at --key before the help is seen, while "--help" anywhere earlier returns at once without
// checking the rest.
TCipherArgs ParseCipherArgs(const std::vector<std::u16string>& args, const TToolIo& io) {
  TCipherArgs parsed;
  std::optional<std::u16string> text;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    if (a == u"--help" || a == u"-h") {
      parsed.Help = true;
      return parsed;
    }
    if (a == u"--key") {
      // A trailing "--key" with no value is a usage error rather than being read as TEXT.
      if (i + 1 >= args.size()) throw EUsage(u"--key needs a value: server or user");
      const std::u16string& which = args[++i];
      if (which == u"server") {
        parsed.KeyText = ServerKeyText;
      } else if (which == u"user") {
        parsed.KeyText = UserKeyText;
      } else {
        throw EUsage(u"unknown key '" + which + u"': use server or user");
      }
      continue;
    }
    // A lone "-" is TEXT meaning standard input, and any longer argument starting with '-' is an
    // option, so a text beginning with '-' can only be given through standard input.
    if (a.size() > 1 && a[0] == u'-' && a != u"-") {
      throw EUsage(u"unknown option '" + a + u"'");
    }
    if (text) throw EUsage(u"more than one TEXT given");
    text = a;
  }
  if (!text) throw EUsage(u"TEXT is missing");
  // Each byte of the line read becomes one char16_t, so text from standard input always passes the
  // ISO 8859-1 check below.
  if (*text == u"-") {
    const auto line = io.ReadLine();
    if (!line) throw EUsage(u"no line on standard input");
    text = WidenLatin1(*line);
  }
  // Any code unit above 0xFF is refused before ciphering, because both results are printed through
  // NarrowLatin1.
  const auto outside = std::find_if(text->begin(), text->end(), [](char16_t c) { return c > 0xFF; });
  if (outside != text->end()) {
    throw EUsage(u"TEXT holds a character outside ISO 8859-1; protected values cannot carry it");
  }
  parsed.Text = std::move(*text);
  return parsed;
}

// Usage errors from parsing propagate to the caller as EUsage, and only a failed decryption is
// reported here with exit status 1.
int RunCipher(const std::vector<std::u16string>& args, const TToolIo& io, bool encrypt) {
  const std::string name = encrypt ? "encrypt" : "decrypt";
  const TCipherArgs parsed = ParseCipherArgs(args, io);
  if (parsed.Help) {
    io.Out(Ascii(FormatText(Utf8ToUtf16(kCipherUsage), {Utf8ToUtf16(name)})));
    return 0;
  }
  if (encrypt) {
    io.Out(NarrowLatin1(EncryptString(parsed.Text, parsed.KeyText)) + "\n");
    return 0;
  }
  try {
    io.Out(NarrowLatin1(DecryptString(parsed.Text, parsed.KeyText)) + "\n");
  } catch (const EDecryptError& e) {
    // The key is named by comparing against UserKeyText; every other key text is reported as
    // "server".
    const std::string key = parsed.KeyText == UserKeyText ? "user" : "server";
    io.Err("cvlctl: the text does not decrypt with the " + key + " key (" + e.what() + ")\n");
    return 1;
  }
  return 0;
}

}  // namespace

int RunEncrypt(const std::vector<std::u16string>& args, const TToolIo& io) { return RunCipher(args, io, true); }
int RunDecrypt(const std::vector<std::u16string>& args, const TToolIo& io) { return RunCipher(args, io, false); }

}  // namespace cvl
