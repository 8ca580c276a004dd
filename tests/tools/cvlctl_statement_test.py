#!/usr/bin/env python3
"""The signed statement of a release through the real program, on real folders, with
openssl checking every signature and Python every size and hash: `release --key` writes
one on every release (serial one higher, the expiry of --valid, the launcher kept), and a
release killed anywhere never publishes a statement naming an archive that is not there;
`refresh-release` writes it again from the files as they lie; `publish-launcher` reads
the version resource of a program image (the test support's, which binutils' windres
reads alike) and refuses one without a version, of a version not greater, or damaged.
What a command refuses, it refuses with one line and nothing written.

Usage: cvlctl_statement_test.py -- COMMAND... (cvlctl, possibly behind a runner)
"""
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from cvltest import make_zip as make_plain_zip, write_tree  # noqa: E402
from kit_run import Failures, Kit  # noqa: E402
import pe_program  # noqa: E402
from sample_settings import SAMPLE_SETTINGS  # noqa: E402
from statement_support import (DAY, STATEMENT, openssl_keys, openssl_verifies, read_statement, sha256_file,  # noqa: E402
                               utc_seconds)

PATCHES = os.path.join("connector", "patches")
LANGUAGES = os.path.join("connector", "patch")


def make_zip(path, members):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    make_plain_zip(path, members)


def snapshot(folder):
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            found[path] = (sha256_file(path), os.stat(path).st_mtime_ns)
    return found


class Server:
    """A settings file and the server folder it publishes into, with the language patches."""

    def __init__(self, kit, folder, key):
        self.kit, self.folder, self.key = kit, folder, key
        self.root = os.path.join(folder, "www")
        self.settings = os.path.join(folder, "settings.json")
        self.client = os.path.join(folder, "client")
        os.makedirs(self.root)
        json.dump(dict(SAMPLE_SETTINGS, patchVersion=0), open(self.settings, "w"), indent=2)
        for language in ("english", "korean"):
            make_zip(os.path.join(self.root, LANGUAGES, f"patch_{language}_lang.zip"), {"texts.txt": language})

    def release(self, files, *extra, env=None, key=True):
        write_tree(self.client, files)
        return self.kit.run("release", "--settings", self.settings, "--root", self.root,
                            *(["--key", self.key[0]] if key else []), *extra, self.client, env=env)

    def refresh(self, *extra):
        return self.kit.run("refresh-release", "--settings", self.settings, "--root", self.root, "--key", self.key[0],
                            *extra)

    def publish(self, program, *extra):
        return self.kit.run("publish-launcher", "--settings", self.settings, "--root", self.root, "--key", self.key[0],
                            *extra, program)

    def statement(self):
        path = os.path.join(self.root, STATEMENT)
        return read_statement(self.root) if os.path.exists(path) else None

    def statement_problems(self):
        """What a launcher with the key would refuse in the statement now published: its
        signature (openssl), and every archive or launcher it lists against the file."""
        statement = self.statement()
        if statement is None:
            return []
        problems = []
        if not openssl_verifies(self.key[1], os.path.join(self.root, STATEMENT)):
            problems.append("openssl does not verify the statement's signature under the name 'release'")
        listed = [(LANGUAGES if entry["name"].endswith("_lang.zip") else PATCHES, entry) for entry in statement["patches"]]
        listed += [(PATCHES, entry["delta"]) for entry in statement["patches"] if "delta" in entry]
        if "manifest" in statement:
            listed.append(("", dict(statement["manifest"], name=statement["manifest"]["path"])))
        for folder, entry in listed:
            path = os.path.join(self.root, folder, entry["name"])
            if not os.path.exists(path) or (os.path.getsize(path), sha256_file(path)) != (entry["size"], entry["sha256"]):
                problems.append(f"{entry['name']} is not there as listed")
        launcher = statement.get("launcher")
        if launcher:
            path = os.path.join(self.root, launcher["path"])
            if not os.path.exists(path) or (os.path.getsize(path), sha256_file(path)) != (launcher["size"], launcher["sha256"]):
                problems.append("the launcher is not there as listed")
            elif not openssl_verifies(self.key[1], path):
                problems.append("openssl does not verify the launcher's signature")
        return problems

    def listed(self):
        return {entry["name"]: (entry["size"], entry["sha256"]) for entry in self.statement()["patches"]}

    def files(self, level):
        names = [(PATCHES, f"patch_{n}.zip") for n in range(1, level + 1)]
        names += [(LANGUAGES, f"patch_{language}_lang.zip") for language in ("english", "korean")]
        return {name: (os.path.getsize(os.path.join(self.root, folder, name)),
                       sha256_file(os.path.join(self.root, folder, name))) for folder, name in names}


def sha256_text(text):
    return hashlib.sha256(text.encode()).hexdigest()


def version_of(files):
    return {f"data/level{n}.txt": f"level {n}\n".encode() for n in range(1, files + 1)}


def program_file(folder, name, version, **options):
    path = os.path.join(folder, name)
    open(path, "wb").write(pe_program.program(version, **options))
    return path


def releases(kit, work, failures):
    """Serial growth, expiry from --valid, hashes, the launcher kept across releases."""
    server = Server(kit, work, openssl_keys(os.path.join(work, "operator")))
    before = int(time.time())
    status, out, err = server.release(version_of(1))
    after = int(time.time())
    if not failures.check(status == 0 and "release statement" in out, f"release 1: {status} {out}{err}"):
        return
    first = server.statement()
    failures.check(first["serial"] == 1 and first["patchVersion"] == 1, f"release 1 statement: {first}")
    issued, expires = utc_seconds(first["issued"]), utc_seconds(first["expires"])
    failures.check(before <= issued <= after and expires - issued == 7 * DAY, f"release 1 times: {first}")
    failures.check(server.listed() == server.files(1), f"release 1 lists {server.listed()}")
    failures.check(server.statement_problems() == [], f"release 1: {server.statement_problems()}")

    program = program_file(work, "CVLauncher.exe", (1, 4, 0, 2))
    status, out, err = server.publish(program)
    failures.check(status == 0 and server.statement()["serial"] == 2, f"publish-launcher: {status} {out}{err}")
    launcher = server.statement().get("launcher")

    status, out, err = server.release(version_of(2), "--valid", "30")
    failures.check(status == 0, f"release 2: {out}{err}")
    second = server.statement()
    failures.check(second["serial"] == 3 and second["patchVersion"] == 2, f"release 2 statement: {second}")
    failures.check(utc_seconds(second["expires"]) - utc_seconds(second["issued"]) == 30 * DAY, f"--valid 30: {second}")
    failures.check(second.get("launcher") == launcher and launcher is not None,
                   f"the launcher is not kept: {launcher} then {second.get('launcher')}")
    failures.check(server.listed() == server.files(2), f"release 2 lists {server.listed()}")
    failures.check(server.statement_problems() == [], f"release 2: {server.statement_problems()}")

    # A run without change is no release: nothing written, the statement neither.
    before_run = snapshot(server.root)
    status, out, err = server.release(version_of(2))
    failures.check(status == 0 and snapshot(server.root) == before_run, f"a run without change: {out}{err}")

    # A language patch gone: left out with a warning; launchers that want it refuse the release.
    os.remove(os.path.join(server.root, LANGUAGES, "patch_korean_lang.zip"))
    status, out, err = server.release(version_of(3))
    failures.check(status == 0 and "patch_korean_lang.zip is missing" in err and "warning" in err,
                   f"release without a language patch: {status} {out}{err}")
    failures.check("patch_korean_lang.zip" not in server.listed() and server.statement()["serial"] == 4,
                   f"a missing language patch listed: {server.statement()}")


def unsigned_and_usage(kit, work, failures):
    """Without --key the release writes none, and refuses once a statement is published;
    --valid wants a key and a number of days."""
    server = Server(kit, work, openssl_keys(os.path.join(work, "operator")))
    status, out, err = server.release(version_of(1), key=False)
    failures.check(status == 0 and server.statement() is None, f"release without a key wrote a statement: {out}{err}")
    failures.check(not os.path.exists(os.path.join(server.root, STATEMENT + ".sig")), "a .sig without a key")
    status, out, err = server.refresh()
    failures.check(status == 0 and server.statement()["serial"] == 1, f"first refresh-release: {out}{err}")
    refused = [
        (lambda: server.release(version_of(2), key=False), "outgame/release' is published, but no --key"),
        (lambda: server.release(version_of(2), "--valid", "3", key=False), "--valid is for the signed release"),
    ]
    for days in ("0", "-1", "3651", "seven", "7.5", ""):
        refused.append((lambda days=days: server.release(version_of(2), "--valid", days),
                        "--valid takes a number of days from 1 to 3650"))
        refused.append((lambda days=days: server.refresh("--valid", days), "--valid takes a number of days"))
    refused.append((lambda: kit.run("refresh-release", "--settings", server.settings, "--root", server.root),
                    "--key update-key.pem is missing"))
    refused.append((lambda: kit.run("refresh-release", "--settings", server.settings, "--root", server.root, "--key",
                                    server.key[1]), "public key"))
    before = snapshot(server.root), open(server.settings, "rb").read()
    for run, named in refused:
        status, out, err = run()
        failures.check(status == 1 and named in err and err.startswith("cvlctl: "), f"not refused ({named}): {err}")
    failures.check((snapshot(server.root), open(server.settings, "rb").read()) == before,
                   "a refused command wrote something")


def killed_releases(kit, work, failures):
    """A keyed release stopped anywhere (a full disk, a kill) leaves a statement whose
    every listed archive is there as listed; the next run publishes the new level with a
    statement of it. The points lie across all the bytes one release writes."""
    key = openssl_keys(os.path.join(work, "operator"))

    def fresh(name):
        server = Server(kit, os.path.join(work, name), key)
        status, out, err = server.release(version_of(1))
        failures.check(status == 0, f"{name}: release 1: {out}{err}")
        return server

    reference = fresh("reference")
    status, out, err = reference.release(version_of(2))
    failures.check(status == 0, f"reference release 2: {out}{err}")
    # What one release writes, in its order: the archive and its signature, the store's
    # new object, the delta archive, the level's manifest, the statement and its
    # signature, the next manifest, the settings, the answer.
    root = reference.root
    new_object = os.path.join(root, "store", sha256_text("level 2\n")[:2], sha256_text("level 2\n"))
    steps = [os.path.join(root, PATCHES, "patch_2.zip"), os.path.join(root, PATCHES, "patch_2.zip.sig"), new_object,
             os.path.join(root, PATCHES, "patch_2.delta"), os.path.join(root, "store", "level_2.manifest"),
             os.path.join(root, STATEMENT), os.path.join(root, STATEMENT + ".sig"), reference.settings + ".manifest",
             reference.settings, os.path.join(root, "outgame", "info")]
    sizes = [os.path.getsize(path) for path in steps]
    budgets = [sum(sizes[:i]) + sizes[i] // 2 for i in range(len(sizes))]
    for mode in ("fail", "kill"):
        for step, budget in enumerate(budgets):
            name = f"{mode}-in-{os.path.basename(steps[step])}"
            server = fresh(name)
            status, out, err = server.release(version_of(2), env={"CVLCTL_TEST_WRITE_FAULT": f"{mode}:{budget}"})
            failures.check(status != 0, f"{name}: the release did not stop")
            failures.check(server.statement_problems() == [], f"{name}: {server.statement_problems()}")
            failures.check(server.statement()["serial"] == 1, f"{name}: a statement was published: {server.statement()}")
            status, out, err = server.release(version_of(2))
            failures.check(status == 0 and server.statement()["patchVersion"] == 2 and server.statement_problems() == []
                           and server.listed() == server.files(2), f"{name}: the next run: {out}{err}")


def refresh(kit, work, failures):
    """refresh-release from the files as they lie: a language patch replaced by hand is
    listed with its new hash; the launcher stays; what it cannot stand behind, it refuses."""
    server = Server(kit, work, openssl_keys(os.path.join(work, "operator")))
    server.release(version_of(1))
    server.release(version_of(2))
    server.publish(program_file(work, "CVLauncher.exe", (2, 0, 0, 0)))
    published = server.statement()
    english = os.path.join(server.root, LANGUAGES, "patch_english_lang.zip")
    make_zip(english, {"texts.txt": "english, corrected by hand", "more.txt": "x"})
    before = int(time.time())
    status, out, err = server.refresh("--valid", "2")
    if not failures.check(status == 0, f"refresh-release: {out}{err}"):
        return
    refreshed = server.statement()
    failures.check(refreshed["serial"] == published["serial"] + 1, f"serial {published['serial']} -> {refreshed['serial']}")
    failures.check(utc_seconds(refreshed["issued"]) >= before and
                   utc_seconds(refreshed["expires"]) - utc_seconds(refreshed["issued"]) == 2 * DAY, f"times: {refreshed}")
    failures.check(server.listed()["patch_english_lang.zip"] == (os.path.getsize(english), sha256_file(english)),
                   "the replaced language patch is not listed with its new hash")
    failures.check(server.listed() == server.files(2) and refreshed["launcher"] == published["launcher"],
                   f"refreshed statement: {refreshed}")
    failures.check(server.statement_problems() == [], f"refreshed: {server.statement_problems()}")

    # What it refuses, each on a copy, with nothing written.
    launcher = os.path.join(server.root, refreshed["launcher"]["path"])
    cases = [
        ("a numbered patch missing", lambda r: os.remove(os.path.join(r, PATCHES, "patch_1.zip")), "is missing"),
        ("an answer of another level",
         lambda r: shutil.copy(os.path.join(r, "outgame", "info.level1"), os.path.join(r, "outgame", "info")),
         "is not the answer of"),
        ("a statement the kit cannot read", lambda r: open(os.path.join(r, STATEMENT), "w").write('{"serial": 9}'),
         "has no member \"issued\""),
        ("the launcher's file replaced",
         lambda r: open(os.path.join(r, os.path.relpath(launcher, server.root)), "ab").write(b"tail"),
         "the launcher the release statement names: has"),
        ("the launcher's file gone", lambda r: os.remove(os.path.join(r, os.path.relpath(launcher, server.root))),
         "names: missing"),
    ]
    json.dump(dict(SAMPLE_SETTINGS, patchVersion=1), open(os.path.join(work, "level1.json"), "w"))
    kit.run("make-info", "-o", os.path.join(server.root, "outgame", "info.level1"), os.path.join(work, "level1.json"))
    for number, (what, breaking, named) in enumerate(cases):
        root = os.path.join(work, f"refused{number}")
        shutil.copytree(server.root, root)
        breaking(root)
        before = snapshot(root)
        status, out, err = kit.run("refresh-release", "--settings", server.settings, "--root", root, "--key", server.key[0])
        failures.check(status == 1 and named in err and err.count("\n") == 1, f"{what}: {status} {out}{err}")
        failures.check(snapshot(root) == before, f"{what}: something was written")


# Damage done to the program image (pe_program.layout) and the reason the kit gives.
def at(image, offset, fmt, value):
    data = bytearray(image["bytes"])
    struct.pack_into(fmt, data, offset, value)
    return bytes(data)


def version_entry(image):
    return image["rsrc"] + 16 + 8  # the root's second type, RT_VERSION


DAMAGED = [
    ("no program at all", lambda i: b"plain text, no program\n" * 10, "no MZ header"),
    ("cut inside the headers", lambda i: i["bytes"][:0x100], "the file ends before its fields"),
    ("cut inside the resources", lambda i: i["bytes"][:i["rsrc"] + 0x60], "resources past the end of the file"),
    ("a PE offset past the end", lambda i: at(i, 0x3C, "<I", 0xFFFFFFF0), "no PE header"),
    ("resources outside every section", lambda i: at(i, i["resource_directory"], "<I", 0x900000),
     "resources outside every section"),
    ("a huge version size", lambda i: at(i, i["rsrc"] + i["version"]["data_entry"] + 4, "<I", 0x7FFFFFFF),
     "version resource outside every section"),
    ("a subdirectory past the tree", lambda i: at(i, version_entry(i) + 4, "<I", 0x80FFFF00),
     "the resource tree ends before its fields"),
    ("a type pointing at the root", lambda i: at(i, version_entry(i) + 4, "<I", 0x80000000),
     "no version resource named VS_VERSION_INFO"),
    ("a data entry for a directory", lambda i: at(i, version_entry(i) + 4, "<I", i["version"]["name_dir"]),
     "a data entry where the name directory should be"),
    ("countless languages", lambda i: at(i, i["rsrc"] + i["version"]["lang_dir"] + 14, "<H", 0xFFFF),
     "the resource tree ends before its fields"),
    ("a length past the data", lambda i: at(i, i["rsrc"] + i["version"]["data"], "<H", 0xFFFF), "its length is wrong"),
    ("another key", lambda i: at(i, i["rsrc"] + i["version"]["data"] + 6, "<H", ord("X")), "no VS_VERSION_INFO"),
    ("no fixed information signature", lambda i: at(i, i["rsrc"] + i["version"]["data"] + 40, "<I", 0x12345678),
     "no VS_FIXEDFILEINFO signature"),
]


def publish_launcher(kit, work, failures):
    """The version read from the program, the copy and its signature, the statement
    naming them; a program refused for what it is, or for its version."""
    server = Server(kit, work, openssl_keys(os.path.join(work, "operator")))
    server.release(version_of(1))
    program = program_file(work, "my build.exe", (3, 1, 4, 15))
    windres = shutil.which("i686-w64-mingw32-windres")
    if windres:  # binutils reads the support's program image as the kit does
        listing = subprocess.run([windres, "-i", program, "-O", "rc"], capture_output=True, text=True).stdout
        failures.check("FILEVERSION 3, 1, 4, 15" in listing, f"windres reads another version: {listing[:400]}")
    status, out, err = server.publish(program, "--valid", "10")
    if not failures.check(status == 0 and "published launcher 3.1.4.15" in out, f"publish-launcher: {out}{err}"):
        return
    copy = os.path.join(server.root, "launcher", "CVLauncher-3.1.4.15.exe")
    failures.check(open(copy, "rb").read() == open(program, "rb").read(), "the copy differs from the program")
    failures.check(openssl_verifies(server.key[1], copy), "openssl does not verify the launcher's signature")
    statement = server.statement()
    failures.check(statement["launcher"] == {"version": "3.1.4.15", "path": "launcher/CVLauncher-3.1.4.15.exe",
                                             "size": os.path.getsize(program), "sha256": sha256_file(program)},
                   f"the statement's launcher: {statement.get('launcher')}")
    failures.check(statement["serial"] == 2 and server.listed() == server.files(1) and
                   utc_seconds(statement["expires"]) - utc_seconds(statement["issued"]) == 10 * DAY,
                   f"the statement: {statement}")
    failures.check(server.statement_problems() == [], f"published: {server.statement_problems()}")

    refused = [("the same version", program_file(work, "same.exe", (3, 1, 4, 15)), "not greater than 3.1.4.15"),
               ("a lower version", program_file(work, "older.exe", (3, 1, 3, 99)), "not greater than 3.1.4.15"),
               ("a library", program_file(work, "library.exe", (9, 0, 0, 0), dll=True), "is a library (DLL)"),
               ("no version resource", program_file(work, "plain.exe", None), "has no version resource"),
               ("no fixed file version", program_file(work, "empty.exe", (9, 0, 0, 0), fixed_info=False),
                "without a fixed file version"),
               ("no file", os.path.join(work, "missing.exe"), "is no file")]
    image = pe_program.layout((9, 0, 0, 0))
    for number, (what, damage, named) in enumerate(DAMAGED):
        path = os.path.join(work, f"damaged{number}.exe")
        open(path, "wb").write(damage(image))
        refused.append((what, path, named))
    before = snapshot(work)
    for what, path, named in refused:
        status, out, err = server.publish(path)
        failures.check(status == 1 and named in err and err.startswith("cvlctl: ") and err.count("\n") == 1,
                       f"{what}: {status} {out}{err}")
    failures.check(snapshot(work) == before, "a refused program wrote something")

    status, out, err = server.publish(program_file(work, "newer.exe", (3, 2, 0, 0)))
    failures.check(status == 0 and server.statement()["launcher"]["version"] == "3.2.0.0" and
                   server.statement()["serial"] == 3 and os.path.exists(copy), f"a newer launcher: {out}{err}")
    failures.check(server.statement_problems() == [], f"newer: {server.statement_problems()}")


def main():
    cmd = sys.argv[sys.argv.index("--") + 1:]
    kit = Kit(cmd)
    failures = Failures()
    cases = (("releases", releases), ("unsigned", unsigned_and_usage), ("killed", killed_releases),
             ("refresh", refresh), ("launcher", publish_launcher))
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
