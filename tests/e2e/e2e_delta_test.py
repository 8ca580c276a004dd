#!/usr/bin/env python3
"""Updates through delta archives and the content store, and the repair switch, end to
end: the real CVLauncher.exe built with throw-away update keys (the windows-signed build)
against the connector server and against Debian's nginx. The server's delta archives,
store objects and manifest are written from their documented formats by
tests/support/cvlstore.py, the release statement and the ZIP archives' signatures by
openssl (as in e2e_signed_test.py).

The server is at level 2: patch 1 holds the first version of the client (its delta
archive every file whole), patch 2 changes it (its delta archive: a block inserted in the
middle of the executable with a few bytes changed, scattered changes in a map, a file
added). Every file of both levels lies in the store, the level's manifest beside them.

usage: e2e_delta_test.py SCENARIO --run WINE-RUNNER --bin BIN --server CONNECTOR-SERVER --work DIR
"""
import hashlib
import os
import shutil
import sys
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "deploy"))
sys.path.insert(0, os.path.join(HERE, "..", "unpack"))
import cvlstore  # noqa: E402
import e2e_harness  # noqa: E402
import e2e_test  # noqa: E402
import kill_points as kp  # noqa: E402
from cvltest import Failure, free_port, wait_for, write_tree  # noqa: E402
from e2e_signed_test import publish_statement, served_listing, sign  # noqa: E402
from e2e_test import UPDATE_FAILED  # noqa: E402
from nginx_prefix import Nginx  # noqa: E402

# What every start writes into the client folder besides the update: the stand-in client
# launcher, its profile, and the log the stand-in keeps of its starts.
LAUNCHER_FILES = {"Proc.exe", "Proc.exe.le.config", "Proc.log"}
PATCHES = "/connector/patches/"
STATEMENT = ["/outgame/info", "/outgame/release", "/outgame/release.sig"]
MANIFEST = "store/level_2.manifest"


def block(seed, size):
    """Bytes deflate hardly shrinks, the same for the same seed."""
    out, digest = bytearray(), hashlib.sha256(b"%d" % seed).digest()
    while len(out) < size:
        digest = hashlib.sha256(digest).digest()
        out += digest
    return bytes(out[:size])


def changed(data, step, mask=0x5A):
    out = bytearray(data)
    for i in range(step // 2, len(out), step):
        out[i] ^= mask
    return bytes(out)


GAME1 = block(1, 200000)
INSERT_AT, INSERTED = 100000, 5000
V1 = {
    "game.bin": GAME1,
    "data/maps/map one.dat": block(2, 60000),
    "data/unchanged.dat": block(3, 20000),
    "data/empty.cfg": b"",
    "textes fran\u00e7ais/\u00e9t\u00e9.txt": "\u00e9t\u00e9 \u00e0 Paris\n".encode(),
}
V2 = dict(V1, **{
    "game.bin": changed(GAME1[:INSERT_AT] + block(4, INSERTED) + GAME1[INSERT_AT:], 9973),
    "data/maps/map one.dat": changed(V1["data/maps/map one.dat"], 1499),
    "data/new.dat": block(5, 30000),
})
# The player's own change of a file, which no delta can build on.
MODIFIED_MAP = changed(V1["data/maps/map one.dat"], 7, 0x01)


def object_request(data):
    return "/" + cvlstore.object_path(data)


def patch_2_records():
    return [
        ("game.bin", V2["game.bin"], V1["game.bin"],
         cvlstore.insertion_commands(V1["game.bin"], V2["game.bin"], INSERT_AT, INSERTED)),
        ("data/maps/map one.dat", V2["data/maps/map one.dat"], V1["data/maps/map one.dat"], None),
        ("data/new.dat", V2["data/new.dat"], None, None),
    ]


def publish(h, root=None):
    """The level-2 server folder: both patches (ZIP archives signed, delta archives beside
    them), the store, the manifest and the statement listing them all."""
    root = root or h.server_dir
    h.serve(PATCHES + "patch_1.zip", V1)
    h.serve(PATCHES + "patch_2.zip", {p: d for p, d in V2.items() if V1.get(p) != d})
    h.serve(PATCHES + "patch_1.delta", cvlstore.delta_archive([(p, d, None, None) for p, d in V1.items()]))
    h.serve(PATCHES + "patch_2.delta", cvlstore.delta_archive(patch_2_records()))
    cvlstore.write_objects(root, V1)
    cvlstore.write_objects(root, V2)
    h.serve("/" + MANIFEST, cvlstore.manifest(2, V2))
    list_statement(h)


def list_statement(h, delta_2=None):
    """The statement of the folder as served; `delta_2` lists patch 2's delta archive
    otherwise than it is."""
    entries = []
    for n in (1, 2):
        sign(h, PATCHES + "patch_%d.zip" % n, "update-key-a")
        entry = served_listing(h, PATCHES + "patch_%d.zip" % n)
        entry["delta"] = served_listing(h, PATCHES + "patch_%d.delta" % n)
        entries.append(entry)
    if delta_2 is not None:
        entries[1]["delta"] = delta_2
    manifest = served_listing(h, "/" + MANIFEST)
    manifest["path"] = MANIFEST
    del manifest["name"]
    publish_statement(h, 2, entries, manifest=manifest)


def close_client(h):
    """A client launcher window still open would make the next start end at once."""
    def closed():
        if not h.inspector.windows(e2e_harness.CLIENT_CLASS):
            return True
        h.inspector.close(e2e_harness.CLIENT_CLASS)
        return False
    wait_for(closed, "the client launcher's window to close", deadline=60)


def client_files(h):
    return kp.files_below(h.client, skip=LAUNCHER_FILES)


def run_player(h, level, files, fetched, *parameters):
    """A player at `level` whose client folder holds `files` starts the launcher; the
    requests of the run once it has started the client."""
    write_tree(h.client, files)
    h.write_config({"PatchVersion": str(level)})
    mark = len(fetched())
    h.start_launcher(*parameters)
    h.wait_end()
    h.equal(len(h.client_starts()), 1, "level %d: the client started" % level)
    close_client(h)
    return fetched()[mark:]


def check_last_level(h, what, extra=None):
    expected = dict(V2, **(extra or {}))
    found = client_files(h)
    h.check(found == expected, "%s: the client folder: %s" % (what, kp.difference(found, expected)))
    h.check("PatchVersion=2" in h.config(), "%s: level 2 written: %r" % (what, h.config()))


def levels_road(h, fetched):
    """From level 0 and from level 1 (with a file the player changed) to level 2 through
    the delta archives alone; the changed file comes whole from the store."""
    got = run_player(h, 0, {}, fetched)
    h.equal(got, STATEMENT + [PATCHES + "patch_1.delta", PATCHES + "patch_2.delta"], "from level 0 fetched")
    check_last_level(h, "from level 0")

    got = run_player(h, 1, dict(V1, **{"data/maps/map one.dat": MODIFIED_MAP}), fetched)
    h.equal(got, STATEMENT + [PATCHES + "patch_2.delta", object_request(V2["data/maps/map one.dat"])],
            "from level 1 fetched")
    check_last_level(h, "from level 1")


def repair_road(h, fetched):
    """/REPAIR after files were deleted and damaged: those fetched from the store, nothing
    else; a file the manifest does not name stays. Again (lower case): nothing damaged,
    only the manifest fetched."""
    files = dict(V2)
    del files["data/new.dat"]
    files["game.bin"] = changed(V2["game.bin"], len(V2["game.bin"]))  # one byte, the size kept
    files["textes fran\u00e7ais/\u00e9t\u00e9.txt"] = b"short"
    files["screenshots/shot 1.png"] = b"the player's own"
    log_before = len(h.log_lines())
    got = run_player(h, 2, files, fetched, "/REPAIR")
    damaged = ["data/new.dat", "game.bin", "textes fran\u00e7ais/\u00e9t\u00e9.txt"]
    h.equal(got, STATEMENT + ["/" + MANIFEST] + [object_request(V2[p]) for p in damaged], "the repair fetched")
    check_last_level(h, "after the repair", {"screenshots/shot 1.png": b"the player's own"})
    h.equal(h.log_lines()[log_before:], ["Repair: files damaged or missing: 3", "Repair: files restored: 3"], "repair log")

    got = run_player(h, 2, V2, fetched, "/repair")
    h.equal(got, STATEMENT + ["/" + MANIFEST], "a repair with nothing damaged fetched")
    h.equal(h.log_lines()[-1:], ["Repair: files damaged or missing: 0"], "repair log of nothing damaged")
    check_last_level(h, "after a repair with nothing damaged")


def connector_requests(h):
    return lambda: h.requests()


def scenario_delta_levels(h):
    """Against the connector server: from levels 0 and 1 to level 2 through delta archives."""
    h.start_server(patch_version=2)
    publish(h)
    levels_road(h, connector_requests(h))


def scenario_delta_repair(h):
    """Against the connector server: /REPAIR restores deleted and damaged files only."""
    h.start_server(patch_version=2)
    publish(h)
    repair_road(h, connector_requests(h))


def scenario_delta_nginx(h):
    """The same server folder served by Debian's nginx (the info answer as the connector
    server gives it, kept as a file): both players reach level 2 through the delta archives,
    and a repair restores what was damaged."""
    h.start_server(patch_version=2)
    publish(h)
    with urllib.request.urlopen(h.server.url("/outgame/info"), timeout=30) as answer:
        h.serve("/outgame/info", answer.read())
    h.server.stop()
    h.server = None
    h.port = free_port()
    prefix = os.path.join(h.server_dir, "..", "nginx")
    shutil.rmtree(prefix, ignore_errors=True)
    os.makedirs(prefix)
    nginx = Nginx(os.path.abspath(prefix), h.server_dir, h.port)
    nginx.start()
    try:
        levels_road(h, nginx.requested_paths)
        repair_road(h, nginx.requested_paths)
    finally:
        nginx.stop()


def leftovers(h):
    return sorted(n for n in os.listdir(h.client) if n.endswith((".delta", ".part", ".sig", ".zip")) or
                  n == ".cvl-objects" or n.startswith(kp.STAGING_PREFIX))


def leave_leftovers(h):
    """What a killed run may also leave in the client folder: store objects, a download
    cut short. The next start removes them, whatever it then does."""
    os.makedirs(os.path.join(h.client, ".cvl-objects"), exist_ok=True)
    with open(os.path.join(h.client, ".cvl-objects", "0" * 64), "wb") as f:
        f.write(b"an object")
    with open(os.path.join(h.client, "patch_5.delta.part"), "wb") as f:
        f.write(b"CVLDARC1 cut short")


def refused(h, what, files, requested, count):
    """A player at level 1 with `files` (and what a killed run left): five failed
    attempts, the Update prompt, the folder and the level as they were, nothing left
    behind."""
    write_tree(h.client, files)
    leave_leftovers(h)
    h.write_config({"PatchVersion": "1"})
    before = len(h.requests())
    h.start_launcher()
    h.watch(lambda t: t == UPDATE_FAILED)
    h.equal(h.requests()[before:].count(requested), count, what + ": attempts")
    h.equal(h.requests()[before:].count(PATCHES + "patch_2.zip"), 0, what + ": no ZIP archive")
    found = client_files(h)
    h.check(found == files, what + ": the client folder as it was: " + kp.difference(found, files))
    h.check("PatchVersion=1" in h.config(), what + ": the level kept: %r" % h.config())
    h.equal(leftovers(h), [], what + ": left behind")
    h.click("No")
    h.wait_end()


def scenario_delta_refused(h):
    """A delta archive other than the statement lists, and a store object other than its
    file: each refused five times, then the prompt; nothing applied, nothing left."""
    h.start_server(patch_version=2)
    publish(h)
    good = open(os.path.join(h.server_dir, PATCHES.strip("/"), "patch_2.delta"), "rb").read()
    bad = bytearray(good)
    bad[len(bad) // 2] ^= 0xFF
    h.serve(PATCHES + "patch_2.delta", bytes(bad))
    list_statement(h, delta_2=cvlstore.listing(good, "patch_2.delta"))
    log_before = len(h.log_lines())
    refused(h, "a delta archive other than listed", dict(V1), PATCHES + "patch_2.delta", 5)
    h.equal(h.log_lines()[log_before:], ["Signature is not correct: patch_2.delta"] * 5, "its log")

    h.serve(PATCHES + "patch_2.delta", good)
    list_statement(h)
    wanted = V2["data/maps/map one.dat"]
    h.serve(object_request(wanted), zlib.compress(changed(wanted, 101), 9))
    refused(h, "a store object other than its file", dict(V1, **{"data/maps/map one.dat": MODIFIED_MAP}),
            object_request(wanted), 5)


# --- killed while the delta archive is applied --------------------------------------------

RECOVERY_PATCH = PATCHES + "patch_4.delta"


def kill_and_restart(h, index):
    """Killed at the instant `index` of kill_points while patch 4 comes through its delta
    archive (deltas of the older copies, the rest whole); the next start puts right what
    the kill left, fetches the archive again and reaches level 4."""
    patch = kp.patch_files()
    older = kp.older_files(patch)
    name, _, instant = kp.instants(len(patch))[index]
    h.start_server(patch_version=4)
    records = [(p, d, older.get(p), None) for p, d in sorted(patch.items())]
    h.serve(RECOVERY_PATCH, cvlstore.delta_archive(records))
    kp.make_patch(os.path.join(h.server_dir, PATCHES.strip("/"), "patch_4.zip"), patch)
    entry = served_listing(h, PATCHES + "patch_4.zip")
    entry["delta"] = served_listing(h, RECOVERY_PATCH)
    publish_statement(h, 4, [entry])
    for attempt in range(3):
        kp.lay_out(h.client, older)
        h.write_config({"PatchVersion": "3"})
        h.start_launcher()
        seen = kp.kill_when(h.process, h.client, instant)
        if seen is not None:
            break
        close_client(h)
    else:
        raise Failure("the launcher always finished the apply before it could be killed at " + name)
    print("killed while %s: %r" % (name, seen))
    h.equal(kp.half_written(h.client, older, patch, skip={"patch_4.delta"}), [], "half-written files after the kill")
    h.check("PatchVersion=3" in h.config(), "the level is not written by a killed apply: %r" % h.config())
    leave_leftovers(h)

    h.start_launcher()
    h.wait_end()
    h.client_starts()
    h.equal(leftovers(h), [], "left behind after the next start")
    found = client_files(h)
    expected = dict(older, **patch)
    h.check(found == expected, "the client folder after the next start: " + kp.difference(found, expected))
    h.check("PatchVersion=4" in h.config(), "level 4 written: %r" % h.config())
    h.equal(h.requests().count(RECOVERY_PATCH), 2 + attempt, "the archive fetched again by the next start")
    h.equal(h.requests().count(PATCHES + "patch_4.zip"), 0, "the ZIP archive never fetched")


def scenario_delta_recovery_staging(h):
    """Killed while half the delta archive's files are staged: the next start converges."""
    kill_and_restart(h, 0)


def scenario_delta_recovery_moving(h):
    """Killed while most of the delta archive's files are moved into place: the next
    start converges."""
    kill_and_restart(h, 2)


if __name__ == "__main__":
    e2e_test.SCENARIO_MODULE = sys.modules[__name__]
    sys.exit(e2e_test.main())
