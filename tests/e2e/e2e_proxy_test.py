#!/usr/bin/env python3
"""The player's proxy, with the real CVLauncher.exe under Wine.

The player's Internet Options name a proxy on 127.0.0.1, written into the registry the
way Internet Options writes it: ProxyEnable, ProxyServer and ProxyOverride under the
user's Internet Settings, which the downloads' URL moniker reads, and the same proxy and
bypass list in the DefaultConnectionSettings value of its Connections key, which the
server query reads through WinHTTP. Where the proxy matters, CVLauncher.cfg names the
connector server by a name only the proxy knows (connector.proxy-only.test), so a
request that went past the proxy could not reach it.

The proxy is the user's setting, which every request of every program in the prefix
follows: these scenarios run in a Wine prefix of their own (CVL_WINEPREFIX), never in
the one the other tests share.

usage: e2e_proxy_test.py SCENARIO --run WINE-RUNNER --bin BIN --server CONNECTOR-SERVER --work DIR
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import e2e_test  # noqa: E402
from cvlproxy import LoggingProxy, SilentProxy  # noqa: E402
from cvltest import Failure  # noqa: E402
from e2e_test import SERVER_DOWN, patch_server  # noqa: E402

INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
PROXY_ONLY_HOST = "connector.proxy-only.test"
# DefaultConnectionSettings: its version, and the flags of the connection's choices.
SETTINGS_VERSION = 0x46
PROXY_TYPE_DIRECT = 1
PROXY_TYPE_PROXY = 2
TEST_TIMEOUT_MS = "3000"


def connection_settings(proxy, bypass, counter=1):
    """DefaultConnectionSettings for a manual proxy, as Internet Options writes it: the
    version, a change counter and the flags, then the proxy list, the bypass list and the
    script address, each as its length and its characters, then zeros."""
    data = struct.pack("<III", SETTINGS_VERSION, counter, PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY)
    for text in (proxy, bypass, ""):
        data += struct.pack("<I", len(text)) + text.encode("ascii")
    return data + bytes(32)


def set_player_proxy(h, proxy, bypass):
    """The proxy as the player's Internet Options keep it, for the moniker and WinHTTP."""
    if os.path.realpath(h.prefix) == os.path.realpath(os.path.join(os.path.dirname(h.run_cmd[0]), "wineprefix")):
        raise Failure("the player's proxy is set in a prefix of its own, never the shared one (CVL_WINEPREFIX)")
    h.wine("reg", "add", INTERNET_SETTINGS, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f")
    h.reg_add(INTERNET_SETTINGS, "ProxyServer", proxy)
    h.reg_add(INTERNET_SETTINGS, "ProxyOverride", bypass)
    h.wine("reg", "add", INTERNET_SETTINGS + r"\Connections", "/v", "DefaultConnectionSettings", "/t", "REG_BINARY",
           "/d", connection_settings(proxy, bypass).hex(), "/f")


def patch_applied(h):
    level = os.path.join(h.client, "data", "level.txt")
    h.equal(open(level).read() if os.path.exists(level) else None, "level 5", "patches 4 and 5 applied")
    h.check("PatchVersion=5" in h.config(), "PatchVersion 5 written: %r" % h.config())
    h.equal(len(h.client_starts()), 1, "client launcher started")


def scenario_proxy_patches(h):
    """The player's proxy: the query and the downloads go through it; the patch is applied."""
    patch_server(h, [4, 5], language=False)
    with LoggingProxy({PROXY_ONLY_HOST: "127.0.0.1"}) as proxy:
        # "<local>" passes names without a dot by the proxy; the server's name has dots.
        set_player_proxy(h, proxy.address, "<local>")
        h.write_config({"PatchVersion": "3"}, address=PROXY_ONLY_HOST)
        h.start_launcher()
        h.wait_end()
    base = "http://%s:%d" % (PROXY_ONLY_HOST, h.port)
    through = [r["url"] for r in proxy.forwarded()]
    for path in ("/outgame/info", "/connector/patches/patch_4.zip", "/connector/patches/patch_5.zip"):
        h.check(base + path in through, "%s went through the proxy: %r" % (path, through))
    h.equal([base + path for path in h.requests()], through, "the server saw what the proxy passed on, and no more")
    h.equal(proxy.refused(), [], "no request the proxy could not pass on")
    patch_applied(h)


def scenario_proxy_bypass(h):
    """A bypass entry naming the server: the query and the downloads go direct, past a
    proxy that would have refused them; the patch is applied."""
    patch_server(h, [4, 5], language=False)
    with LoggingProxy({}) as proxy:  # it knows no host: whatever it gets fails
        set_player_proxy(h, proxy.address, "*.proxy-only.test;127.0.0.1;<local>")
        h.write_config({"PatchVersion": "3"})  # the server at 127.0.0.1
        h.start_launcher()
        h.wait_end()
    h.equal(proxy.forwarded() + proxy.refused(), [], "nothing asked of the proxy")
    h.check("/outgame/info" in h.requests(), "the query reached the server")
    patch_applied(h)


def scenario_proxy_silent(h):
    """A proxy that takes the connection and never answers: the query's time-out, the
    fatal message, the end; nothing reaches the server."""
    os.environ["CVL_TEST_TIMEOUT_MS"] = TEST_TIMEOUT_MS
    h.start_server(patch_version=5)
    with SilentProxy() as proxy:
        set_player_proxy(h, proxy.address, "<local>")
        h.write_config({"PatchVersion": "3"}, address=PROXY_ONLY_HOST)
        h.start_launcher()
        h.watch(lambda t: t == SERVER_DOWN, timeout=40)
        h.wait_end(timeout=30)
        h.check(proxy.connections() >= 1, "the query went to the proxy")
    h.equal(h.process.returncode, 0, "exit code")
    h.equal(h.requests(), [], "nothing reached the server")
    h.check("PatchVersion=3" in h.config(), "config unchanged")
    h.equal(h.client_starts(timeout=1), [], "nothing launched")


if __name__ == "__main__":
    e2e_test.SCENARIO_MODULE = sys.modules[__name__]
    sys.exit(e2e_test.main())
