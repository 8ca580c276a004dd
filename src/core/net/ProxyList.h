// The proxy list of the player's Internet Options, in the form the system hands it out.
#pragma once

#include <string>
#include <string_view>

namespace cvl {

// The proxy a request of `scheme` ("http" or "https") goes through, as "host[:port]",
// from a proxy list as Internet Options and proxy scripts give it: entries apart by ';'
// or blanks, each "host[:port]" for every scheme or "scheme=host[:port]" for one, the
// host also written as "http://host[:port]". An entry for the scheme by name wins over
// one for every scheme, the first of each kind counts, and an entry for another kind of
// proxy ("socks=...", "socks://...") is none. Empty when the list names no proxy for
// the scheme: the request then goes direct.
std::u16string ProxyForScheme(std::u16string_view list, std::u16string_view scheme);

}  // namespace cvl
