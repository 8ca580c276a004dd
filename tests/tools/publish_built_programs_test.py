#!/usr/bin/env python3
"""publish-launcher and check-server --key on programs this build made with mingw-w64's
resource compiler, not the test support's image: the version read from the version
resources of CVLauncher.exe and cvlctl.exe is the project's, a library (a payload DLL,
which has one too) and a program without a version resource are refused, and the
published launcher passes check-server.

Usage: publish_built_programs_test.py --version PROJECT_VERSION --launcher EXE --kit EXE
         --library DLL --plain EXE -- COMMAND... (cvlctl, possibly behind a runner)
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from cvltest import make_zip  # noqa: E402
from sample_settings import SAMPLE_SETTINGS  # noqa: E402
from statement_support import openssl_keys, openssl_sign, openssl_verifies, read_statement, sha256_file  # noqa: E402


def main():
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    for option in ("--version", "--launcher", "--kit", "--library", "--plain"):
        parser.add_argument(option, required=True)
    args = parser.parse_args(sys.argv[1:split])
    cmd = sys.argv[split + 1:]
    parts = [int(part) for part in args.version.split(".")]
    version = ".".join(str(part) for part in parts + [0] * (4 - len(parts)))
    failures = []

    def run(*arguments):
        done = subprocess.run(cmd + list(arguments), capture_output=True, timeout=300, stdin=subprocess.DEVNULL)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")

    def check(condition, what):
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)  # relative names: the same under Wine and natively
        programs = {}
        for role in ("launcher", "kit", "library", "plain"):
            programs[role] = os.path.basename(getattr(args, role))
            shutil.copy(getattr(args, role), programs[role])
        private, public = openssl_keys("operator")
        json.dump(dict(SAMPLE_SETTINGS, patchVersion=0), open("settings.json", "w"))
        os.makedirs("www/outgame")
        os.makedirs("www/connector/patch")
        run("make-info", "-o", "www/outgame/info", "settings.json")
        for language in ("english", "korean"):
            make_zip(f"www/connector/patch/patch_{language}_lang.zip", {"texts.txt": language})
            openssl_sign(f"www/connector/patch/patch_{language}_lang.zip", private)

        publish = ["publish-launcher", "--settings", "settings.json", "--root", "www", "--key", private]
        status, out, err = run(*publish, programs["launcher"])
        check(status == 0 and f"published launcher {version}:" in out, f"CVLauncher.exe: {status} {out}{err}")
        copy = f"www/launcher/CVLauncher-{version}.exe"
        if os.path.exists(copy):
            check(sha256_file(copy) == sha256_file(programs["launcher"]), "the copy differs")
            check(openssl_verifies(public, copy), "openssl does not verify the launcher's signature")
            check(read_statement("www")["launcher"]["version"] == version, f"statement: {read_statement('www')}")
        status, out, err = run("check-server", "--settings", "settings.json", "--root", "www", "--key", public)
        check(status == 0 and "0 fault(s)" in out, f"check-server on the published launcher: {out}{err}")

        for role, named in (("kit", f"is version {version}, not greater than {version}"),
                            ("library", "is a library (DLL)"), ("plain", "has no version resource")):
            status, out, err = run(*publish, programs[role])
            check(status == 1 and named in err, f"{programs[role]}: {status} {out}{err}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
