#!/usr/bin/env python3
"""The signed statement of a release and the launcher's update of itself, end to end: the
real CVLauncher.exe built with throw-away update keys (the windows-signed build) against
the connector server. Statements are written here as JSON and signed by openssl.

usage: e2e_release_test.py SCENARIO --run WINE-RUNNER --bin BIN --server CONNECTOR-SERVER --work DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import e2e_harness  # noqa: E402
import e2e_test  # noqa: E402
from e2e_signed_test import listing, publish_statement, sign  # noqa: E402
from e2e_test import UPDATE_FAILED  # noqa: E402

PATCHES = ["/connector/patches/patch_1.zip", "/connector/patches/patch_2.zip"]
REFUSED = "Release statement is not correct: "


def two_patches(h):
    """The server at level 2 with both patches signed; the player at level 0."""
    e2e_test.patch_server(h, [1, 2], language=False)
    for path in PATCHES:
        sign(h, path, "update-key-a")
    h.write_config({"PatchVersion": "0"})


def applied(h, level=2):
    h.equal(open(os.path.join(h.client, "data", "level.txt")).read(), "level %d" % level, "patches applied")
    h.check("PatchVersion=%d" % level in h.config(), "level written: %r" % h.config())


def scenario_statement_accepted(h):
    """A good statement: the patches it lists applied, its serial kept."""
    two_patches(h)
    publish_statement(h, 2, PATCHES, serial=41)
    h.start_launcher()
    h.wait_end()
    applied(h)
    h.check("ReleaseSerial=41" in h.config(), "serial kept: %r" % h.config())
    h.equal(h.requests()[:3], ["/outgame/info", "/outgame/release", "/outgame/release.sig"], "the statement after the query")
    h.equal(len(h.client_starts()), 1, "client launcher started")


def scenario_statements_refused(h):
    """Each refusal ends on the Update prompt with one log line and nothing fetched or
    applied; Yes starts the client as it is."""
    two_patches(h)
    cases = [
        ("no statement", lambda: os.remove(os.path.join(h.server_dir, "outgame", "release")), "it could not be fetched"),
        ("another key", lambda: publish_statement(h, 2, PATCHES, key_name="other-key"),
         "its signature is not one of the launcher's keys"),
        ("expired", lambda: publish_statement(h, 2, PATCHES, valid=-60), "it expired at "),
        ("an older serial than the one kept", lambda: publish_statement(h, 2, PATCHES, serial=6),
         "its serial 6 is lower than 7, the last one accepted"),
        ("another level", lambda: publish_statement(h, 3, PATCHES, serial=8), "its level 3 is not the server's 2"),
        ("an archive not listed", lambda: publish_statement(h, 2, PATCHES[:1], serial=8), "it does not list patch_2.zip"),
        ("malformed", lambda: publish_statement(h, 2, PATCHES, serial="8"), "member \"serial\" is no integer"),
    ]
    publish_statement(h, 2, PATCHES)  # replaced case by case
    for name, prepare, reason in cases:
        prepare()
        h.write_config({"PatchVersion": "0", "ReleaseSerial": "7"})
        log_before = len(h.log_lines())
        asked_before = len(h.requests())
        h.start_launcher()
        h.watch(lambda t: t == UPDATE_FAILED)
        lines = h.log_lines()[log_before:]
        h.equal(len(lines), 1, name + ": one log line: %r" % lines)
        h.check(bool(lines) and lines[0].startswith(REFUSED + reason), name + ": the reason: %r" % lines)
        h.equal([p for p in h.requests()[asked_before:] if p.startswith("/connector/")], [], name + ": nothing fetched")
        h.check(not os.path.exists(os.path.join(h.client, "data")), name + ": nothing applied")
        config = h.config()
        h.check("PatchVersion=0" in config and "ReleaseSerial=7" in config, name + ": level and serial kept: %r" % config)
        h.click("Yes")
        h.wait_end()
        h.client_starts(count=cases.index((name, prepare, reason)) + 1)
        h.inspector.close(e2e_harness.CLIENT_CLASS)  # else its window turns the next start away
    h.equal(len(h.client_starts(count=len(cases))), len(cases), "Yes started the client each time")


def scenario_archive_longer_than_listed(h):
    """An archive served longer than the statement lists ends each attempt as a failed one
    (read no further than the listed size): the prompt after five, nothing applied."""
    two_patches(h)
    with open(os.path.join(h.server_dir, "connector", "patches", "patch_1.zip"), "rb") as f:
        real = f.read()
    publish_statement(h, 2, [listing(real[:-100], "patch_1.zip"), PATCHES[1]])
    h.start_launcher()
    h.watch(lambda t: t == UPDATE_FAILED)
    h.equal(h.requests().count("/connector/patches/patch_1.zip"), 5, "five attempts")
    h.check(not os.path.exists(os.path.join(h.client, "data")), "nothing applied")
    h.check(not any(f.endswith((".zip", ".part", ".sig")) for f in os.listdir(h.client)), "nothing kept")
    h.click("No")
    h.wait_end()


def launcher_bytes(h, name):
    with open(os.path.join(h.bin, name), "rb") as f:
        return f.read()


def publish_launcher(h, data, version, signed_as=None, listed=None):
    """Serves a launcher under launcher/ with its signature, named in a statement."""
    path = "/launcher/CVLauncher-%s.exe" % version
    h.serve(path, data)
    sign(h, path, "update-key-b", signed_as)
    entry = dict(listing(listed if listed is not None else data, ""), version=version, path=path.lstrip("/"))
    del entry["name"]
    publish_statement(h, 2, PATCHES, launcher=entry)
    return path


def launcher_file(h):
    return os.path.join(h.launcher_dir, "CVLauncher.exe")


def scenario_launcher_updated(h):
    """A newer launcher in the statement replaces the running one before any patch; the new
    one carries the run on (the patches applied, the client started) and removes the old
    file."""
    two_patches(h)
    newer = launcher_bytes(h, "CVLauncherNext.exe")
    path = publish_launcher(h, newer, "0.2.0.0")
    h.start_launcher()
    h.wait_no_window(timeout=120)
    applied(h)
    with open(launcher_file(h), "rb") as f:
        h.check(f.read() == newer, "the newer launcher in place")
    h.check(not os.path.exists(launcher_file(h) + ".old"), "the old launcher gone")
    h.check(not os.path.exists(launcher_file(h) + ".new"), "nothing left beside")
    h.equal(h.requests().count(path), 1, "the launcher fetched once")
    h.equal(h.requests().count("/outgame/info"), 2, "the new launcher ran the update again")
    h.check("BadLauncherVersion" not in h.config(), "no version remembered as bad")
    h.equal(len(h.client_starts()), 1, "client launcher started once")


def scenario_launcher_other_than_listed(h):
    """A newer launcher whose bytes are not the listed ones (its length, another hash):
    deleted, logged, and the run goes on with the old one."""
    two_patches(h)
    old = launcher_bytes(h, "CVLauncher.exe")
    newer = launcher_bytes(h, "CVLauncherNext.exe")
    publish_launcher(h, newer, "0.2.0.0", listed=bytes(len(newer)))
    h.start_launcher()
    h.wait_end()
    applied(h)
    with open(launcher_file(h), "rb") as f:
        h.check(f.read() == old, "the old launcher stays")
    h.check("Signature is not correct: CVLauncher-0.2.0.0.exe" in h.log_lines(), "logged: %r" % h.log_lines())
    h.check(not any(f.endswith((".new", ".old", ".sig")) for f in os.listdir(h.launcher_dir)), "nothing left beside")


def scenario_launcher_that_cannot_start(h):
    """A newer launcher that does not come up (a damaged file, correctly listed and signed):
    the old one puts itself back, remembers the version, goes on; the next start does not
    try it again."""
    two_patches(h)
    old = launcher_bytes(h, "CVLauncher.exe")
    path = publish_launcher(h, b"MZ not a program", "0.2.0.0")
    h.start_launcher()
    h.wait_no_window(timeout=120)
    applied(h)
    with open(launcher_file(h), "rb") as f:
        h.check(f.read() == old, "the old launcher back in place")
    h.check("BadLauncherVersion=0.2.0.0" in h.config(), "the version remembered: %r" % h.config())
    h.check(any(l.startswith("The new launcher did not come up") for l in h.log_lines()), "logged: %r" % h.log_lines())
    h.write_config({"PatchVersion": "2", "BadLauncherVersion": "0.2.0.0"})
    h.start_launcher()
    h.wait_end()
    h.equal(h.requests().count(path), 1, "not tried again")


def scenario_launcher_not_newer(h):
    """A launcher of a version not greater than this one's is never fetched."""
    two_patches(h)
    path = publish_launcher(h, launcher_bytes(h, "CVLauncherNext.exe"), "0.1.0.0")
    h.start_launcher()
    h.wait_end()
    applied(h)
    h.equal(h.requests().count(path), 0, "not fetched")


if __name__ == "__main__":
    e2e_test.SCENARIO_MODULE = sys.modules[__name__]
    sys.exit(e2e_test.main())
