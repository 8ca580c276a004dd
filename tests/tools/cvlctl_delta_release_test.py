#!/usr/bin/env python3
"""What `release --key` publishes for updates by delta, through the real program on real
folders, read back by Python alone (delta_support.py): the content store holds every file
of every level once, an object already there is never written again, each level's
manifest lies in the store, each patch's delta archive carries a delta for a changed file
whose old version the store holds when that is under half of the file and the file whole
otherwise, and the statement names them with their sizes and hashes, also after
refresh-release. Applying the delta archives turns a client of level 1 into the one of
level 3 byte for byte. check-server --key passes on it and names each thing broken.

Usage: cvlctl_delta_release_test.py -- COMMAND... (cvlctl, possibly behind a runner)
"""
import hashlib
import os
import shutil
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from cvlctl_statement_test import LANGUAGES, PATCHES, Server  # noqa: E402
from delta_support import DELTA, WHOLE, apply_archive, delta_base, read_archive, read_manifest, store_objects  # noqa: E402
from kit_run import Failures, Kit  # noqa: E402
from statement_support import openssl_keys, sha256_file  # noqa: E402


def noise(seed, size):
    out, digest = bytearray(), hashlib.sha256(seed.encode()).digest()
    while len(out) < size:
        digest = hashlib.sha256(digest).digest()
        out += digest
    return bytes(out[:size])


def sha(data):
    return hashlib.sha256(data).hexdigest()


ASSETS_1 = noise("assets", 300_000)
# An asset inserted and a few bytes changed further on; then another one replaced.
ASSETS_2 = ASSETS_1[:150_000] + noise("inserted", 2_000) + ASSETS_1[150_000:150_500] + b"x" * 10 + ASSETS_1[150_510:]
ASSETS_3 = ASSETS_2[:40_000] + noise("replaced", 3_000) + ASSETS_2[43_000:]
SHARED = noise("shared", 5_000)

LEVELS = {
    1: {"data/assets.pak": ASSETS_1, "bin/game.exe": noise("program 1", 120_000), "data/readme.txt": b"first\n",
        "data/copy_a.bin": SHARED, "data/copy_b.bin": SHARED, "data/gone.txt": b"removed at level 2\n",
        "data/empty.txt": b""},
    # The program rebuilt from scratch: no delta under half of it.
    2: {"data/assets.pak": ASSETS_2, "bin/game.exe": noise("program 2", 120_000), "data/readme.txt": b"second\n",
        "data/copy_a.bin": SHARED, "data/copy_b.bin": SHARED, "data/new.txt": b"added at level 2\n",
        "data/empty.txt": b""},
    # readme back to its first content, whose object the store holds already.
    3: {"data/assets.pak": ASSETS_3, "bin/game.exe": noise("program 2", 120_000), "data/readme.txt": b"first\n",
        "data/copy_a.bin": SHARED, "data/copy_b.bin": SHARED, "data/new.txt": b"added at level 2\n",
        "data/empty.txt": b""},
}
# The records each patch's delta archive holds, and how.
KINDS = {
    1: {name: WHOLE for name in LEVELS[1]},
    2: {"data/assets.pak": DELTA, "bin/game.exe": WHOLE, "data/readme.txt": WHOLE, "data/new.txt": WHOLE},
    3: {"data/assets.pak": DELTA, "data/readme.txt": WHOLE},
}


def signed_server(kit, folder):
    server = Server(kit, folder, openssl_keys(os.path.join(folder, "operator")))
    for language in ("english", "korean"):
        kit.run("sign", "--key", server.key[0], os.path.join(server.root, LANGUAGES, f"patch_{language}_lang.zip"))
    return server


def object_stamps(root):
    return {name: (os.stat(path).st_ino, os.stat(path).st_mtime_ns) for name, path in store_objects(root).items()}


def check_server(kit, server, root=None):
    return kit.run("check-server", "--settings", server.settings, "--root", root or server.root, "--key", server.key[1])


def check_level(server, level, failures):
    """The store, the manifest, the delta archive and the statement after release `level`."""
    root = server.root
    published = {sha(data): data for n in range(1, level + 1) for data in LEVELS[n].values()}
    objects = store_objects(root)
    failures.check(set(objects) == set(published), f"level {level}: store objects {sorted(objects)}")
    for name, path in objects.items():
        failures.check(zlib.decompress(open(path, "rb").read()) == published.get(name), f"object {name}")
        failures.check(os.path.basename(os.path.dirname(path)) == name[:2], f"object {name} in {path}")

    manifest_path = os.path.join(root, "store", f"level_{level}.manifest")
    manifest = read_manifest(manifest_path)
    failures.check(manifest == (level, {n: (len(d), sha(d)) for n, d in LEVELS[level].items()}),
                   f"level {level}: manifest {manifest}")
    failures.check(open(manifest_path, "rb").read() == open(server.settings + ".manifest", "rb").read(),
                   f"level {level}: the store's manifest is not the kit's")

    records = read_archive(os.path.join(root, PATCHES, f"patch_{level}.delta"))
    kinds = {record["path"]: record["kind"] for record in records}
    failures.check(kinds == KINDS[level], f"patch_{level}.delta holds {kinds}")
    for record in records:
        data = LEVELS[level][record["path"]]
        failures.check((record["size"], record["sha256"]) == (len(data), sha(data)), f"record {record['path']}")
        if record["kind"] == DELTA:
            before = LEVELS[level - 1][record["path"]]
            failures.check(delta_base(record["payload"]) == (len(before), sha(before)), f"base of {record['path']}")
            failures.check(len(record["payload"]) * 2 < len(zlib.compress(data, 9)), f"delta of {record['path']}")

    statement = server.statement()
    failures.check(server.statement_problems() == [], f"level {level}: {server.statement_problems()}")
    for n in range(1, level + 1):
        entry = next(entry for entry in statement["patches"] if entry["name"] == f"patch_{n}.zip")
        path = os.path.join(root, PATCHES, f"patch_{n}.delta")
        failures.check(entry.get("delta") == {"name": f"patch_{n}.delta", "size": os.path.getsize(path),
                                              "sha256": sha256_file(path)}, f"level {level}: patch {n}: {entry}")
    failures.check(statement.get("manifest") == {"path": f"store/level_{level}.manifest",
                                                 "size": os.path.getsize(manifest_path),
                                                 "sha256": sha256_file(manifest_path)},
                   f"level {level}: manifest member {statement.get('manifest')}")


def releases(kit, work, failures):
    """Three levels, their store, manifests, delta archives and statements; the client of
    level 1 brought to level 3 by the delta archives; refresh-release keeps the members;
    check-server passes."""
    server = signed_server(kit, work)
    stamps = {}
    for level in (1, 2, 3):
        status, out, err = server.release(LEVELS[level])
        if not failures.check(status == 0, f"release {level}: {out}{err}"):
            return
        check_level(server, level, failures)
        now = object_stamps(server.root)
        failures.check(all(now[name] == stamp for name, stamp in stamps.items()),
                       f"release {level} wrote an object again")
        stamps = now

    players = {}
    for start in (0, 1, 2):
        client = os.path.join(work, f"player{start}")
        os.makedirs(client)
        for n in range(1, start + 1):
            apply_archive(os.path.join(server.root, PATCHES, f"patch_{n}.delta"), client)
        for n in range(start + 1, 4):
            apply_archive(os.path.join(server.root, PATCHES, f"patch_{n}.delta"), client)
        players[start] = {os.path.relpath(os.path.join(top, name), client).replace(os.sep, "/"):
                          open(os.path.join(top, name), "rb").read()
                          for top, _, names in os.walk(client) for name in names}
    expected = dict(LEVELS[3], **{"data/gone.txt": LEVELS[1]["data/gone.txt"]})  # an archive removes nothing
    failures.check(all(files == expected for files in players.values()),
                   f"the delta archives do not build level 3: {[sorted(f) for f in players.values()]}")

    status, out, err = check_server(kit, server)
    failures.check(status == 0 and "0 fault(s)" in out, f"check-server: {out}{err}")

    before = server.statement()
    status, out, err = server.refresh()
    after = server.statement()
    failures.check(status == 0 and after["serial"] == before["serial"] + 1 and after["patches"] == before["patches"]
                   and after["manifest"] == before["manifest"], f"refresh-release: {out}{err}{after}")

    # A run with nothing changed writes nothing; with an object gone it writes that one back.
    lost = store_objects(server.root)[sha(LEVELS[3]["data/readme.txt"])]
    os.remove(lost)
    stamps = object_stamps(server.root)
    status, out, err = server.release(LEVELS[3])
    failures.check(status == 0 and os.path.exists(lost) and "1 missing object(s)" in out,
                   f"a run without change does not complete the store: {out}{err}")
    failures.check(all(object_stamps(server.root)[name] == stamp for name, stamp in stamps.items()),
                   "a run without change wrote a present object again")
    statement = server.statement()
    status, out, err = server.release(LEVELS[3])
    failures.check(status == 0 and "nothing rewritten" in out and server.statement() == statement,
                   f"a run without change: {out}{err}")


def first_keyed_release(kit, work, failures):
    """A store begun on a server released without key: the first keyed release finds no
    old version in it and carries every changed file whole, saying so; the next one
    makes deltas."""
    server = signed_server(kit, work)
    for level in (1, 2):
        status, out, err = server.release(LEVELS[level], key=False)
        failures.check(status == 0 and not os.path.exists(os.path.join(server.root, "store")), f"unkeyed {level}: {err}")
    status, out, err = server.release(LEVELS[3])
    failures.check(status == 0 and "note: 2 changed file(s) go whole into patch_3.delta" in err,
                   f"first keyed release: {out}{err}")
    kinds = {r["path"]: r["kind"] for r in read_archive(os.path.join(server.root, PATCHES, "patch_3.delta"))}
    failures.check(kinds == {"data/assets.pak": WHOLE, "data/readme.txt": WHOLE}, f"patch_3.delta: {kinds}")
    failures.check(set(store_objects(server.root)) == {sha(data) for data in LEVELS[3].values()},
                   "the store does not hold level 3")
    statement = server.statement()
    failures.check("delta" not in statement["patches"][0] and statement["patches"][2].get("delta") and
                   statement["manifest"]["path"] == "store/level_3.manifest", f"statement: {statement}")
    level4 = dict(LEVELS[3], **{"data/assets.pak": ASSETS_3[:1000] + b"!" + ASSETS_3[1001:]})
    status, out, err = server.release(level4)
    kinds = {r["path"]: r["kind"] for r in read_archive(os.path.join(server.root, PATCHES, "patch_4.delta"))}
    failures.check(status == 0 and kinds == {"data/assets.pak": DELTA} and "note:" not in err,
                   f"release 4: {kinds} {out}{err}")


def flip(path, where=0.5):
    data = bytearray(open(path, "rb").read())
    data[int(len(data) * where)] ^= 0x40
    open(path, "wb").write(bytes(data))


def broken_servers(kit, work, failures):
    """Each thing a launcher meets broken in a copy of a good server: a fault line naming it."""
    server = signed_server(kit, work)
    for level in (1, 2, 3):
        server.release(LEVELS[level])
    objects = store_objects(server.root)
    asset = os.path.relpath(objects[sha(ASSETS_3)], server.root)
    shared = os.path.relpath(objects[sha(SHARED)], server.root)
    manifest = os.path.join("store", "level_3.manifest")
    delta = os.path.join(PATCHES, "patch_2.delta")
    cases = [
        ("a delta archive damaged", lambda r: flip(os.path.join(r, delta)), delta, "SHA-256"),
        ("a delta archive gone", lambda r: os.remove(os.path.join(r, delta)), delta, "missing"),
        ("a store object damaged", lambda r: flip(os.path.join(r, asset), 0.9), asset, "data/assets.pak"),
        ("a store object gone", lambda r: os.remove(os.path.join(r, shared)), shared, "missing"),
        ("the manifest damaged", lambda r: flip(os.path.join(r, manifest), 0.2), manifest, "SHA-256"),
        ("the manifest gone", lambda r: os.remove(os.path.join(r, manifest)), manifest, "missing"),
    ]
    for number, (what, breaking, named, reason) in enumerate(cases):
        root = os.path.join(work, f"broken{number}")
        shutil.copytree(server.root, root)
        breaking(root)
        status, out, err = check_server(kit, server, root)
        faults = [line for line in out.splitlines() if line.startswith("fault: ")]
        where = "fault: " + os.path.join(root, named).replace(os.sep, "/") + ": "
        failures.check(status == 1 and any(line.startswith(where) and reason in line for line in faults),
                       f"{what}: {status} {out}{err}")

    # A delta archive that no longer reads is left out of the next statement, with a
    # warning; launchers then fetch the patch's archive, and check-server notes it.
    damaged = os.path.join(server.root, delta)
    open(damaged, "r+b").truncate(os.path.getsize(damaged) // 2)
    status, out, err = server.refresh()
    failures.check(status == 0 and "warning" in err and "patch_2.delta" in err and
                   "delta" not in server.statement()["patches"][1] and server.statement()["patches"][2].get("delta"),
                   f"refresh-release over a damaged delta archive: {out}{err}")
    status, out, err = check_server(kit, server)
    failures.check(status == 0 and "note: " in out and "patch_2.delta: not in the release statement" in out,
                   f"check-server after it: {out}{err}")


def main():
    cmd = sys.argv[sys.argv.index("--") + 1:]
    kit = Kit(cmd)
    failures = Failures()
    cases = (("releases", releases), ("first", first_keyed_release), ("broken", broken_servers))
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)  # relative names: the same under Wine and natively
        for name, case in cases:
            os.makedirs(name)
            case(kit, name, failures)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
