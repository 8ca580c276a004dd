"""Delta archives, content-store objects and level manifests written here, from their
documented formats (src/core/delta/DeltaFormat.h, DeltaArchive.h, ContentStore.h and
src/core/release/LevelManifest.h), independently of the operator's kit: what the
end-to-end tests serve to the launcher.

A delta is made from a list of commands the test chooses (copy length, insert length,
seek), its difference and extra streams taken from the two files, so a test can shape
the delta it serves: a block inserted in the middle, a few scattered byte changes.
"""
import hashlib
import os
import struct
import zlib

from deltanumbers import leb128, zigzag

DELTA_MAGIC = b"CVLDELT1"
ARCHIVE_MAGIC = b"CVLDARC1"
WHOLE, DELTA = 0, 1


def sha256(data):
    return hashlib.sha256(data).digest()


def simple_commands(old, new):
    """One copy over the common length (the differences in the difference stream), the
    rest of a longer new file as extra bytes."""
    common = min(len(old), len(new))
    return [(common, len(new) - common, 0)]


def insertion_commands(old, new, at, inserted):
    """new is old with `inserted` bytes put in at `at` (and maybe bytes changed)."""
    return [(at, inserted, 0), (len(old) - at, 0, 0)]


def make_delta(old, new, commands=None):
    """The delta that builds `new` from `old` with the commands (copy, insert, seek)."""
    commands = commands if commands is not None else simple_commands(old, new)
    control, difference, extra = bytearray(), bytearray(), bytearray()
    p = o = 0
    for copy, insert, seek in commands:
        difference += bytes((new[p + k] - old[o + k]) & 0xFF for k in range(copy))
        extra += new[p + copy:p + copy + insert]
        control += leb128(copy) + leb128(insert) + leb128(zigzag(seek))
        p += copy + insert
        o += copy + seek
    if p != len(new):
        raise ValueError("the commands build %d bytes, not %d" % (p, len(new)))
    streams = [zlib.compress(bytes(s), 9) for s in (control, difference, extra)]
    header = DELTA_MAGIC + struct.pack("<QQ", len(old), len(new)) + sha256(old) + sha256(new)
    header += struct.pack("<QQQ", *(len(s) for s in streams))
    return header + b"".join(streams)


def delta_archive(records):
    """A delta archive of records (path, new bytes, old bytes or None for a whole file,
    commands or None); returns its bytes."""
    out = bytearray(ARCHIVE_MAGIC + struct.pack("<I", len(records)))
    for path, new, old, commands in records:
        name = path.encode("utf-8")
        if old is None:
            kind, payload = WHOLE, zlib.compress(new, 9)
        else:
            kind, payload = DELTA, make_delta(old, new, commands)
        out += struct.pack("<H", len(name)) + name + struct.pack("<BQ", kind, len(new)) + sha256(new)
        out += struct.pack("<Q", len(payload)) + payload
    return bytes(out)


def object_path(data):
    digest = hashlib.sha256(data).hexdigest()
    return "store/%s/%s" % (digest[:2], digest)


def write_objects(root, files):
    """Every file's object in the store below `root` (one per content, never written twice);
    the paths written."""
    written = []
    for data in files.values():
        path = os.path.join(root, object_path(data))
        if os.path.exists(path):
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(zlib.compress(data, 9))
        written.append(path)
    return written


def manifest(level, files):
    """The level's manifest of {path: bytes}, sorted by the paths' bytes."""
    lines = ["cvlctl release manifest 1", "level %d" % level]
    for path in sorted(files, key=lambda p: p.encode("utf-8")):
        lines.append("%s %d %s" % (hashlib.sha256(files[path]).hexdigest(), len(files[path]), path))
    return ("\n".join(lines) + "\n").encode("utf-8")


def listing(data, name):
    """The release statement's entry of a file: name, size and SHA-256."""
    return {"name": name, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
