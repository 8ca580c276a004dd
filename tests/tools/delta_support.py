"""Delta archives, deltas and store objects read and applied by Python alone, from their
documented layout, apart from the kit and the launcher's core: for the tests that hold
what the kit publishes against them."""
import hashlib
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from deltanumbers import read_leb128, unzigzag  # noqa: E402

ARCHIVE_MAGIC = b"CVLDARC1"
DELTA_MAGIC = b"CVLDELT1"
WHOLE, DELTA = 0, 1


def read_archive(path):
    """The records of a delta archive: dicts of path, kind, size, sha256 (hex), payload."""
    data = open(path, "rb").read()
    assert data[:8] == ARCHIVE_MAGIC, f"{path} is no delta archive"
    count, = struct.unpack_from("<I", data, 8)
    at, records = 12, []
    for _ in range(count):
        length, = struct.unpack_from("<H", data, at)
        name = data[at + 2:at + 2 + length].decode()
        at += 2 + length
        kind, size = struct.unpack_from("<BQ", data, at)
        sha256 = data[at + 9:at + 41].hex()
        payload_length, = struct.unpack_from("<Q", data, at + 41)
        at += 49
        records.append({"path": name, "kind": kind, "size": size, "sha256": sha256,
                        "payload": data[at:at + payload_length]})
        at += payload_length
    assert at == len(data), f"{path}: {len(data) - at} bytes after the last record"
    return records



def delta_base(delta):
    """The size and SHA-256 (hex) of the version a delta is made from."""
    assert delta[:8] == DELTA_MAGIC
    return struct.unpack_from("<Q", delta, 8)[0], delta[24:56].hex()


def apply_delta(old, delta):
    """The new file a delta builds from `old`; AssertionError for any fault."""
    assert delta[:8] == DELTA_MAGIC, "no delta"
    old_size, new_size = struct.unpack_from("<QQ", delta, 8)
    old_sha, new_sha = delta[24:56], delta[56:88]
    lengths = struct.unpack_from("<QQQ", delta, 88)
    assert len(old) == old_size and hashlib.sha256(old).digest() == old_sha, "not the delta's base"
    assert 112 + sum(lengths) == len(delta), "streams do not fill the delta"
    streams, at = [], 112
    for length in lengths:
        streams.append(zlib.decompress(delta[at:at + length]))
        at += length
    control, difference, extra = streams
    new, c, d, e, o = bytearray(), 0, 0, 0, 0
    while c < len(control):
        copy, c = read_leb128(control, c)
        insert, c = read_leb128(control, c)
        folded, c = read_leb128(control, c)
        seek = unzigzag(folded)
        assert 0 <= o and o + copy <= len(old) and d + copy <= len(difference) and e + insert <= len(extra)
        new += bytes((old[o + k] + difference[d + k]) & 0xFF for k in range(copy))
        new += extra[e:e + insert]
        d, e, o = d + copy, e + insert, o + copy + seek
    assert (len(new), d, e) == (new_size, len(difference), len(extra)), "streams not used up exactly"
    assert hashlib.sha256(new).digest() == new_sha, "the result is not the delta's new file"
    return bytes(new)


def apply_archive(path, folder):
    """Applies a delta archive to a client folder, each file checked against its record."""
    for record in read_archive(path):
        target = os.path.join(folder, record["path"])
        if record["kind"] == WHOLE:
            new = zlib.decompress(record["payload"])
        else:
            new = apply_delta(open(target, "rb").read(), record["payload"])
        assert (len(new), hashlib.sha256(new).hexdigest()) == (record["size"], record["sha256"]), record["path"]
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, "wb").write(new)


def store_objects(root):
    """Every object of the store under `root`: its name (the SHA-256 hex) and path."""
    found = {}
    store = os.path.join(root, "store")
    for top, _, names in os.walk(store):
        if top != store:
            for name in names:
                found[name] = os.path.join(top, name)
    return found


def read_manifest(path):
    """The level and files (path -> (size, sha256)) of a level manifest."""
    lines = open(path, encoding="utf-8").read().splitlines()
    assert lines[0] == "cvlctl release manifest 1" and lines[1].startswith("level ")
    files = {}
    for line in lines[2:]:
        sha256, size, name = line.split(" ", 2)
        files[name] = (int(size), sha256)
    return int(lines[1][6:]), files
