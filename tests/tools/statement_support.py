"""The signed statement of a release and its signatures as openssl and Python make and
check them, apart from the kit: for the tests that hold the kit's statements against
them and hand it statements of their own."""
import calendar
import hashlib
import json
import os
import subprocess
import tempfile
import time

STATEMENT = os.path.join("outgame", "release")
DAY = 24 * 60 * 60


def openssl_keys(base):
    """A P-256 key pair made by openssl: base.pem (private) and base.pub."""
    subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                    base + ".pem"], check=True, capture_output=True)
    subprocess.run(["openssl", "pkey", "-in", base + ".pem", "-pubout", "-out", base + ".pub"], check=True,
                   capture_output=True)
    return base + ".pem", base + ".pub"


def signed_message(path, name):
    return b"CVL-SIGNATURE-1\n" + name.encode() + b"\n" + open(path, "rb").read()


def openssl_sign(path, private, as_name=None):
    """<path>.sig as openssl makes it, under the file's own name or `as_name`."""
    message = signed_message(path, as_name or os.path.basename(path))
    signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", private], input=message, capture_output=True,
                               check=True).stdout
    open(path + ".sig", "wb").write(signature)


def openssl_verifies(public, path, as_name=None):
    with tempfile.NamedTemporaryFile() as message:
        message.write(signed_message(path, as_name or os.path.basename(path)))
        message.flush()
        return subprocess.run(["openssl", "dgst", "-sha256", "-verify", public, "-signature", path + ".sig",
                               message.name], capture_output=True).returncode == 0


def sha256_file(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def utc_text(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def utc_seconds(text):
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


def file_entry(name, path):
    return {"name": name, "size": os.path.getsize(path), "sha256": sha256_file(path)}


def write_statement(root, private, serial, level, archives, issued=None, expires=None, launcher=None, **extra):
    """A statement signed with openssl: `archives` maps each listed name to its file;
    `launcher` is (version, path below the root)."""
    issued = int(time.time()) - 3600 if issued is None else issued
    members = {"serial": serial, "issued": utc_text(issued),
               "expires": utc_text(issued + 7 * DAY if expires is None else expires), "patchVersion": level,
               "patches": [file_entry(name, path) for name, path in archives.items()]}
    if launcher is not None:
        version, relative = launcher
        members["launcher"] = dict(file_entry("", os.path.join(root, relative)), version=version, path=relative)
        del members["launcher"]["name"]
    members.update(extra)
    path = os.path.join(root, STATEMENT)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(members, f, indent=1)
    openssl_sign(path, private)


def read_statement(root):
    with open(os.path.join(root, STATEMENT), encoding="utf-8") as f:
        return json.load(f)
