/*
 * Implements the helpers the cvlctl commands share: the help check, the ISO 8859-1 check made
 * before text is protected, sealing, message and section formatting, path names, the current time
 * and the conversion of arguments to UTF-8.
 */
#include "ToolSupport.h"

#include <algorithm>
#include <chrono>

#include "core/crypto/StringCipher.h"
#include "core/archive/ZipFiles.h"
#include "core/text/Text.h"

namespace cvl {

bool WantsHelp(const std::vector<std::u16string>& args) {
  // Starts past args[0], the command name; on an empty list it starts at begin, which equals end,
  // so the result is false.
  return std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(),
                     [](const std::u16string& a) { return a == u"--help" || a == u"-h"; });
}

void RequireLatin1(std::u16string_view text, std::u16string_view what) {
  // Any character past 0xFF fails, including each half of a surrogate pair, so every character
  // outside the BMP is refused as well.
  if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; })) {
    throw EBadInput(std::u16string(what) + u" holds a character outside ISO 8859-1; protected values cannot carry it");
  }
}

std::string Sealed(std::u16string_view text, std::string_view keyText) {
  return NarrowLatin1(EncryptString(text, keyText));
}

std::u16string Quoted(std::u16string_view text) { return u"'" + std::u16string(text) + u"'"; }

std::u16string SectionHeader(std::u16string_view section) { return u"[" + std::u16string(section) + u"]"; }

std::u16string BaseName(std::u16string_view path) {
  // Searches from the back. base() of the found reverse iterator points just after the separator,
  // so "a/b.txt" gives "b.txt". With no separator it is begin, and the whole text is returned.
  const auto last = std::find_if(path.rbegin(), path.rend(), [](char16_t c) { return IsPathSeparator(c); });
  return std::u16string(last.base(), path.end());
}

std::int64_t UtcNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string ArgumentUtf8(std::u16string_view argument) {
#ifdef _WIN32
  return Utf16ToUtf8(argument);
#else
  // Off Windows each UTF-16 unit is taken as one byte.
  return NarrowLatin1(argument);
#endif
}

}  // namespace cvl
