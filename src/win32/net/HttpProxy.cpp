#include "win32/net/HttpProxy.h"

#include <versionhelpers.h>

#include <optional>

#include "core/net/ProxyList.h"
#include "win32/base/WinText.h"

namespace cvl {
namespace {

// The current user's Internet Options proxy settings, as WinHTTP reads them.
struct TUserProxySettings {
  bool AutoDetect = false;     // "Automatically detect settings"
  std::wstring AutoConfigUrl;  // "Use automatic configuration script"
  std::wstring Proxy;          // "Use a proxy server": a proxy list (core/net/ProxyList.h)
  std::wstring Bypass;         // its exceptions
};

// How a session reaches its servers: direct, or through a named proxy.
struct TRoute {
  DWORD AccessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::wstring Proxy;
  std::wstring Bypass;
};

std::wstring TextOf(const TScopedGlobalMemory<wchar_t>& text) { return text ? std::wstring(text.Get()) : std::wstring(); }

// The proxy of `list` for the URL's scheme, or direct when the list names none for it.
TRoute NamedRoute(const std::wstring& list, const std::wstring& bypass, bool secure) {
  TRoute route;
  route.Proxy = ToWide(ProxyForScheme(FromWide(list), secure ? u"https" : u"http"));
  if (route.Proxy.empty()) return route;
  route.AccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  route.Bypass = bypass;
  return route;
}

// The road the player's proxy script gives for `url`, found by detection or at the
// configured address; none when no script was found, loaded or run, so that the manual
// settings apply, as they do for the downloads.
std::optional<TRoute> ScriptRoute(const TUserProxySettings& settings, const std::wstring& userAgent,
                                  const std::wstring& url, bool secure, int timeoutMs) {
  TInternetHandle session(::WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session || !::WinHttpSetTimeouts(session.Get(), timeoutMs, timeoutMs, timeoutMs, timeoutMs)) return std::nullopt;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (settings.AutoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!settings.AutoConfigUrl.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = settings.AutoConfigUrl.c_str();
  }
  // The player's logon is offered only to a script server that asks for it.
  for (const BOOL logon : {FALSE, TRUE}) {
    options.fAutoLogonIfChallenged = logon;
    WINHTTP_PROXY_INFO info{};
    const BOOL found = ::WinHttpGetProxyForUrl(session.Get(), url.c_str(), &options, &info);
    const DWORD error = found ? ERROR_SUCCESS : ::GetLastError();
    const TScopedGlobalMemory<wchar_t> proxy(info.lpszProxy);
    const TScopedGlobalMemory<wchar_t> bypass(info.lpszProxyBypass);
    if (found) {
      if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return TRoute{};
      return NamedRoute(TextOf(proxy), TextOf(bypass), secure);
    }
    if (error != ERROR_WINHTTP_LOGIN_FAILURE) break;
  }
  return std::nullopt;
}

TInternetHandle OpenSession(const std::wstring& userAgent, const TRoute& route) {
  const bool named = route.AccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  return TInternetHandle(
      Check(::WinHttpOpen(userAgent.c_str(), route.AccessType, named ? route.Proxy.c_str() : WINHTTP_NO_PROXY_NAME,
                          named && !route.Bypass.empty() ? route.Bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, 0),
            u"WinHttpOpen"));
}

// The settings; all empty (direct) when the user has none.
TUserProxySettings ReadUserProxySettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  const BOOL read = ::WinHttpGetIEProxyConfigForCurrentUser(&config);
  // The texts are the caller's to free, however the call ended.
  const TScopedGlobalMemory<wchar_t> autoConfigUrl(config.lpszAutoConfigUrl);
  const TScopedGlobalMemory<wchar_t> proxy(config.lpszProxy);
  const TScopedGlobalMemory<wchar_t> bypass(config.lpszProxyBypass);
  TUserProxySettings settings;
  if (!read) return settings;
  settings.AutoDetect = config.fAutoDetect != FALSE;
  settings.AutoConfigUrl = TextOf(autoConfigUrl);
  settings.Proxy = TextOf(proxy);
  settings.Bypass = TextOf(bypass);
  return settings;
}

}  // namespace

TInternetHandle OpenPlayerSession(const std::wstring& userAgent, const std::wstring& url, bool secure,
                                  int timeoutMs) {
  const TUserProxySettings settings = ReadUserProxySettings();
  if (settings.AutoDetect || !settings.AutoConfigUrl.empty()) {
    if (::IsWindows8Point1OrGreater()) {
      TInternetHandle session(::WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
      if (session) return session;
    }
    if (const std::optional<TRoute> route = ScriptRoute(settings, userAgent, url, secure, timeoutMs)) {
      return OpenSession(userAgent, *route);
    }
  }
  return OpenSession(userAgent, NamedRoute(settings.Proxy, settings.Bypass, secure));
}

}  // namespace cvl
