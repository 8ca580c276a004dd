#include "core/net/ProxyList.h"

#include "core/text/Text.h"

namespace cvl {
namespace {

constexpr std::u16string_view kSeparators = u"; \t\r\n";
constexpr std::u16string_view kHttpPrefix = u"HTTP://";

// The proxy an entry's value names, or empty for one of another kind or none at all.
std::u16string ProxyOfValue(std::u16string_view value) {
  const std::size_t scheme = value.find(u"://");
  if (scheme != std::u16string_view::npos) {
    // Only a plain HTTP proxy carries a request of WinHTTP.
    if (UpperAscii(value.substr(0, scheme + 3)) != kHttpPrefix) return {};
    value.remove_prefix(scheme + 3);
  }
  while (!value.empty() && value.back() == u'/') value.remove_suffix(1);
  return std::u16string(value);
}

}  // namespace

std::u16string ProxyForScheme(std::u16string_view list, std::u16string_view scheme) {
  const std::u16string wanted = UpperAscii(scheme);
  std::u16string forScheme;
  std::u16string forEvery;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t start = list.find_first_not_of(kSeparators, at);
    if (start == std::u16string_view::npos) break;
    std::size_t end = list.find_first_of(kSeparators, start);
    if (end == std::u16string_view::npos) end = list.size();
    const std::u16string_view entry = list.substr(start, end - start);
    at = end;
    const std::size_t equals = entry.find(u'=');
    if (equals == std::u16string_view::npos) {
      if (forEvery.empty()) forEvery = ProxyOfValue(entry);
    } else if (forScheme.empty() && UpperAscii(entry.substr(0, equals)) == wanted) {
      forScheme = ProxyOfValue(entry.substr(equals + 1));
    }
  }
  return forScheme.empty() ? forEvery : forScheme;
}

}  // namespace cvl
