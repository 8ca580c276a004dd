// The road of the server query: the proxy the player's Internet Options give every
// request of the launcher. The downloads' URL moniker follows those settings by itself;
// WinHTTP is told them here, so the query goes where the downloads go.
#pragma once

#include <string>

#include "win32/net/WinHttpBase.h"

namespace cvl {

// A WinHTTP session for requests of `url` that go the way the current user's Internet
// Options send them (WinHttpGetIEProxyConfigForCurrentUser):
//  - automatic settings (detection or a script): on Windows 8.1 and later WinHTTP's own
//    automatic proxy, which reads all of the user's settings, the manual proxy too;
//    before, the proxy WinHttpGetProxyForUrl finds for the URL, and when it finds no
//    script, the manual settings below;
//  - a manual proxy: that proxy for the URL's scheme, with its bypass list ("<local>"
//    for names without a dot);
//  - otherwise direct.
// `timeoutMs` bounds each step of finding a proxy script. Raises EHttpError when
// WinHTTP refuses the session.
TInternetHandle OpenPlayerSession(const std::wstring& userAgent, const std::wstring& url, bool secure,
                                  int timeoutMs);

}  // namespace cvl
