#!/usr/bin/env python3
"""cvlctl check-server through the real program: a server folder published with
`release` (plus language patches and prerequisites made with Python's zipfile) passes;
each copy broken the way servers break (an answer missing, unreadable or stale, a patch
missing, corrupt, truncated or hostile, what an archiver adds by mistake, a missing
language patch or prerequisite) is caught with one line naming it and exit status 1.
Signed, with every signature and the release statement made by openssl and Python: a
signature missing or wrong, a statement tampered with, expired, of another level or
naming a launcher that is not there as named, each is caught the same way.

Usage: cvlctl_check_server_test.py -- COMMAND... (cvlctl, possibly behind a runner)
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from cvltest import make_zip as make_plain_zip  # noqa: E402
import pe_program  # noqa: E402
from sample_settings import SAMPLE_SETTINGS  # noqa: E402
from statement_support import DAY, openssl_keys, openssl_sign, write_statement  # noqa: E402

PRE = ["/connector/pre/", "webview2.zip", "runtime2012.zip", "runtime2022.zip"]
LANGUAGES = ["patch_english_lang.zip", "patch_korean_lang.zip"]
LAUNCHER = "launcher/CVLauncher-2.0.0.0.exe"


def data(seed, size=5000):
    out, digest = bytearray(), hashlib.sha256(seed.encode()).digest()
    while len(out) < size:
        digest = hashlib.sha256(digest).digest()
        out += digest
    return bytes(out[:size])


def make_zip(path, members):
    """A deflated ZIP file in a folder made when missing; a member's name may be a
    ZipInfo, for an entry with attributes of its own."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    make_plain_zip(path, members)


def unix_link(name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = 0o120777 << 16
    return {info: target}


def unflagged_name(path):
    """An archive whose one name holds "é" as raw UTF-8 bytes without the UTF-8 flag, as
    some archivers write it."""
    make_zip(path, {"caf_X.txt": b"x"})
    raw = open(path, "rb").read().replace(b"_X", "\u00e9".encode())
    open(path, "wb").write(raw)


def flip_byte(path, where=0.5):
    raw = bytearray(open(path, "rb").read())
    raw[int(len(raw) * where)] ^= 0xFF
    open(path, "wb").write(bytes(raw))


def sign(path, key, as_name=None):
    """<path>.sig as openssl makes it with the key pair `key`, not the kit."""
    openssl_sign(path, key + ".pem", as_name)


def state(root, key, level=3, launcher=("2.0.0.0", LAUNCHER), **members):
    """The statement of the signed folder as it is, or with other members, signed by openssl."""
    archives = {f"patch_{n}.zip": f"{root}/connector/patches/patch_{n}.zip" for n in range(1, 4)}
    archives.update({name: f"{root}/connector/patch/{name}" for name in LANGUAGES})
    write_statement(root, key + ".pem", 5, level, archives, launcher=launcher, **members)


def main():
    cmd = sys.argv[sys.argv.index("--") + 1:]
    failures = []

    def run(*args):
        done = subprocess.run(cmd + list(args), capture_output=True, timeout=300, stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")

    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)  # relative names: the same under Wine and natively
        json.dump(dict(SAMPLE_SETTINGS, patchVersion=0), open("settings.json", "w"), indent=2)
        os.makedirs("good")
        for level in (1, 2, 3):
            os.makedirs(f"client/data", exist_ok=True)
            open(f"client/data/level{level}.bin", "wb").write(data(f"level {level}"))
            status, out, err = run("release", "--settings", "settings.json", "--root", "good", "client")
            assert status == 0, out + err
        for language in ("english", "korean"):
            make_zip(f"good/connector/patch/patch_{language}_lang.zip", {f"lang/{language}.txt": language})
        for archive in PRE[1:]:
            make_zip(f"good/connector/pre/{archive}", {archive[:-4] + ".exe": b"MZ" + data(archive)})
        pre_lines = run("make-pre", *PRE)[1]
        open("launcher.cfg", "w").write("[Options]\r\nPatchVersion=0\r\n" + pre_lines)
        open("one-entry.cfg", "w").write("[Pre]\r\n" + pre_lines.splitlines()[1] + "\r\n")
        json.dump(dict(SAMPLE_SETTINGS, patchVersion=2), open("older.json", "w"))
        run("make-info", "-o", "older-info", "older.json")

        patches = "connector/patches/"
        cases = [
            # what, how the copy is broken, [Pre] file, what the fault lines must name (one each)
            ("a good server", lambda r: None, "launcher.cfg", []),
            ("the answer missing", lambda r: os.remove(f"{r}/outgame/info"), None, ["outgame/info: missing"]),
            ("the answer unreadable", lambda r: open(f"{r}/outgame/info", "w").write('{"result_code": "SUCCESS"}'),
             None, ["cannot read it (it lacks 'serverIp')"]),
            ("the answer of an older level", lambda r: shutil.copy("older-info", f"{r}/outgame/info"), None,
             ["names patch level 2"]),
            ("a patch missing", lambda r: os.remove(f"{r}/{patches}patch_2.zip"), None, ["patch_2.zip: missing"]),
            ("a patch corrupt", lambda r: flip_byte(f"{r}/{patches}patch_3.zip", 0.3), None,
             ["patch_3.zip: 'data/level3.bin' does not unpack"]),
            ("a patch truncated", lambda r: open(f"{r}/{patches}patch_1.zip", "r+b").truncate(3000), None,
             ["patch_1.zip: the launcher cannot unpack it"]),
            ("a hostile entry", lambda r: make_zip(f"{r}/{patches}patch_2.zip", {"../../evil.txt": "x"}), None,
             ["patch_2.zip: the launcher refuses it"]),
            ("a link entry", lambda r: make_zip(f"{r}/{patches}patch_2.zip", unix_link("data/lnk", "/etc/passwd")),
             None, ["patch_2.zip: holds a link 'data/lnk'"]),
            ("a file and a folder at once", lambda r: make_zip(f"{r}/{patches}patch_2.zip", {"a": "1", "A/b": "2"}),
             None, ["is a file and a folder at once"]),
            ("a __MACOSX folder", lambda r: make_zip(f"{r}/{patches}patch_3.zip",
                                                     {"data/x.txt": "x", "__MACOSX/data/._x.txt": "fork"}),
             None, ["patch_3.zip: holds the folder __MACOSX/"]),
            ("a name without the UTF-8 flag", lambda r: unflagged_name(f"{r}/{patches}patch_1.zip"), None,
             ["patch_1.zip: 1 name(s) outside ASCII without the UTF-8 flag"]),
            ("a language patch missing", lambda r: os.remove(f"{r}/connector/patch/patch_korean_lang.zip"), None,
             ["patch_korean_lang.zip: missing"]),
            ("a prerequisite missing", lambda r: os.remove(f"{r}/connector/pre/runtime2012.zip"), "launcher.cfg",
             ["runtime2012.zip: missing"]),
            ("a prerequisite without its installer",
             lambda r: make_zip(f"{r}/connector/pre/runtime2022.zip", {"setup/runtime2022.exe": "MZ"}),
             "launcher.cfg", ["runtime2022.zip: holds no 'runtime2022.exe' at its top"]),
            ("a [Pre] of one entry", lambda r: None, "one-entry.cfg", ["[Pre] holds 1 of the 4 entries"]),
        ]
        for number, (what, breaking, pre, named) in enumerate(cases):
            root = f"server{number}"
            shutil.copytree("good", root)
            breaking(root)
            status, out, err = run("check-server", "--settings", "settings.json", "--root", root,
                                   *(["--pre", pre] if pre else []))
            faults = [line for line in out.splitlines() if line.startswith("fault: ")]
            if not named:
                if status != 0 or faults or err or "0 fault(s)" not in out:
                    failures.append(f"{what}: {status}\n{out}{err}")
                continue
            if status != 1 or len(faults) != len(named) or not all(n in f for n, f in zip(named, faults)):
                failures.append(f"{what}: expected faults naming {named}, got {status}:\n{out}{err}")

        # Signed: every file the launcher fetches, the launcher and the statement signed by
        # openssl with the operator's key.
        for name in ("operator", "rolled", "stranger"):  # the launcher carries the first two
            openssl_keys(name)
        shutil.copytree("good", "signed")
        os.makedirs("signed/launcher")
        open(f"signed/{LAUNCHER}", "wb").write(pe_program.program((2, 0, 0, 0)))
        for folder, _, names in os.walk("signed"):
            for name in names:
                if name.endswith((".zip", ".exe")):
                    sign(os.path.join(folder, name), "operator")
        state("signed", "operator")
        statement = "outgame/release: "
        now = int(time.time())
        signed_cases = [
            # what, how the copy is broken, the faults named (one each), a warning named
            ("all signed", lambda r: None, [], None),
            ("one signed by the second key", lambda r: sign(f"{r}/{patches}patch_2.zip", "rolled"), [], None),
            ("a signature missing", lambda r: os.remove(f"{r}/{patches}patch_2.zip.sig"), ["patch_2.zip: no signature"],
             None),
            ("a signature by another key", lambda r: sign(f"{r}/connector/pre/webview2.zip", "stranger"),
             ["webview2.zip: the signature does not verify"], None),
            ("a signature of another name",
             lambda r: sign(f"{r}/{patches}patch_3.zip", "operator", as_name="patch_4.zip"),
             ["patch_3.zip: the signature does not verify"], None),
            ("a signature that is no signature", lambda r: flip_byte(f"{r}/{patches}patch_1.zip.sig", 0.05),
             ["patch_1.zip: "], None),
            ("an archive changed after signing",
             lambda r: make_zip(f"{r}/connector/patch/patch_english_lang.zip", {"lang/english.txt": "changed"}),
             ["patch_english_lang.zip: the signature does not verify",
              "patch_english_lang.zip: its SHA-256 is not the one the release statement lists"], None),
            ("an archive replaced and signed again, the statement not",
             lambda r: (make_zip(f"{r}/{patches}patch_2.zip", {"data/level2.bin": data("other", 6000)}),
                        sign(f"{r}/{patches}patch_2.zip", "operator")),
             ["patch_2.zip: has "], None),
            ("the statement missing", lambda r: os.remove(f"{r}/outgame/release"), [statement + "missing"], None),
            ("the statement signed by another key", lambda r: sign(f"{r}/outgame/release", "stranger"),
             [statement + "the signature does not verify"], None),
            ("the statement changed after signing",
             lambda r: open(f"{r}/outgame/release", "a").write(" "), [statement + "the signature does not verify"],
             None),
            ("the statement malformed", lambda r: (open(f"{r}/outgame/release", "w").write("{}"),
                                                  sign(f"{r}/outgame/release", "operator")),
             [statement + 'launchers refuse it: has no member "serial"'], None),
            ("the statement expired", lambda r: state(r, "operator", issued=now - 8 * DAY, expires=now - 60),
             [statement + "expired at"], None),
            ("the statement expiring within a day", lambda r: state(r, "operator", expires=now + 3600), [],
             statement + "expires at"),
            ("the statement of another level", lambda r: state(r, "operator", level=2),
             [statement + "names patch level 2, the info answer 3"], None),
            ("a patch the statement leaves out",
             lambda r: write_statement(r, "operator.pem", 6, 3, {f"patch_{n}.zip": f"{r}/{patches}patch_{n}.zip"
                                                                 for n in (1, 3)}),
             ["patch_2.zip: not in the release statement", "patch_english_lang.zip: not in the release statement",
              "patch_korean_lang.zip: not in the release statement"], None),
            ("the launcher replaced and signed again",
             lambda r: (open(f"{r}/{LAUNCHER}", "wb").write(pe_program.program((2, 0, 0, 1))),
                        sign(f"{r}/{LAUNCHER}", "operator")),
             [LAUNCHER + ": the launcher the release statement names: its SHA-256"], None),
            ("a launcher of another version than named", lambda r: state(r, "operator", launcher=("2.0.0.1", LAUNCHER)),
             [LAUNCHER + ": the launcher the release statement names: its version resource says 2.0.0.0"], None),
            ("the launcher's signature by another key", lambda r: sign(f"{r}/{LAUNCHER}", "stranger"),
             [LAUNCHER + ": the signature does not verify"], None),
            ("the launcher missing", lambda r: os.remove(f"{r}/{LAUNCHER}"), [LAUNCHER + ": missing"], None),
        ]
        for number, (what, breaking, named, warned) in enumerate(signed_cases):
            root = f"signed{number}"
            shutil.copytree("signed", root)
            breaking(root)
            status, out, err = run("check-server", "--settings", "settings.json", "--root", root, "--pre",
                                   "launcher.cfg", "--key", "operator.pub", "--key", "rolled.pub")
            faults = [line for line in out.splitlines() if line.startswith("fault: ")]
            warnings = [line for line in out.splitlines() if line.startswith("warning: ")]
            if status != (1 if named else 0) or len(faults) != len(named) or not all(
                    n in f for n, f in zip(named, faults)) or (not named and "the release statement, and their "
                                                                              "signatures" not in out):
                failures.append(f"signed, {what}: expected faults naming {named}, got {status}:\n{out}{err}")
            if len(warnings) != (warned is not None) or not all(warned in line for line in warnings):
                failures.append(f"signed, {what}: expected a warning naming {warned}:\n{out}{err}")
        status, out, err = run("check-server", "--settings", "settings.json", "--root", "signed", "--key", "stranger.pub")
        if status != 1 or out.count("the signature does not verify") != 7:
            failures.append(f"signed by a key not given: {status}\n{out}{err}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
