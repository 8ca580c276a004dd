/*
 * Checks ProxyForScheme, which picks from a proxy list the entry that a request of the given
 * scheme should use, giving empty when none fits.
 */
#include <gtest/gtest.h>

#include "core/net/ProxyList.h"

namespace cvl {
namespace {

// The lists Internet Options writes (one proxy for all, one per scheme, with the
// scheme's prefix) and those a proxy script gives back (several proxies).
TEST(ProxyList, TheProxyForTheRequestsScheme) {
  struct TCase {
    std::u16string_view List;
    std::u16string_view Scheme;
    std::u16string_view Expected;
  };
  const TCase cases[] = {
      {u"127.0.0.1:3128", u"http", u"127.0.0.1:3128"},
      {u"proxy", u"https", u"proxy"},
      {u"http=web:80;https=secure:443;ftp=files:21", u"http", u"web:80"},
      {u"http=web:80;https=secure:443;ftp=files:21", u"https", u"secure:443"},
      {u"HTTP=web:80", u"http", u"web:80"},
      {u"ftp=files:21;socks=tunnel:1080", u"http", u""},
      {u"https=secure:443", u"http", u""},
      {u"every:8080;http=web:80", u"http", u"web:80"},
      {u"every:8080;http=web:80", u"https", u"every:8080"},
      {u"first:1;second:2", u"http", u"first:1"},
      {u" first:1  second:2 ", u"http", u"first:1"},
      {u"http://web:80/", u"http", u"web:80"},
      {u"http=HTTP://web:80", u"http", u"web:80"},
      {u"socks://tunnel:1080", u"http", u""},
      {u"socks://tunnel:1080;after:3", u"http", u"after:3"},
      {u"http=;every:8080", u"http", u"every:8080"},
      {u"", u"http", u""},
      {u";;", u"http", u""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ProxyForScheme(c.List, c.Scheme), c.Expected)
        << std::string(c.List.begin(), c.List.end()) << " for " << std::string(c.Scheme.begin(), c.Scheme.end());
  }
}

}  // namespace
}  // namespace cvl
