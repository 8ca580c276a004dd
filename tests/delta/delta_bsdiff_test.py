#!/usr/bin/env python3
"""Our deltas against bsdiff and bspatch, both ways.

Our delta maps onto bsdiff's BSDIFF40 patch stream for stream: a command (copy, insert,
seek) is bsdiff's control triple, the difference and extra streams are the same bytes;
only the containers differ (zlib and LEB128 numbers here, bzip2 and 8-byte sign-magnitude
numbers there). So:
- each delta cvl-delta makes, converted to BSDIFF40, is applied by bspatch to the same file;
- each patch bsdiff makes, converted to our format, is applied by cvl-delta to the same file.

Usage: delta_bsdiff_test.py --cvl-delta PROGRAM
"""
import argparse
import bz2
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from deltanumbers import leb128, read_leb128, unzigzag, zigzag  # noqa: E402

HEADER = struct.Struct("<8sQQ32s32sQQQ")


def offtout(value):
    # bsdiff's numbers: the magnitude in 63 bits, little-endian, the sign in the top bit.
    return struct.pack("<Q", abs(value) | (1 << 63 if value < 0 else 0))


def offtin(data):
    raw = struct.unpack("<Q", data)[0]
    magnitude = raw & ~(1 << 63)
    return -magnitude if raw >> 63 else magnitude


def ours_to_bsdiff(delta):
    magic, old_size, new_size, _, _, control_length, difference_length, extra_length = HEADER.unpack_from(delta)
    assert magic == b"CVLDELT1", magic
    at = HEADER.size
    control = zlib.decompress(delta[at:at + control_length])
    at += control_length
    difference = zlib.decompress(delta[at:at + difference_length])
    at += difference_length
    extra = zlib.decompress(delta[at:at + extra_length])
    triples = bytearray()
    k = 0
    while k < len(control):
        copy, k = read_leb128(control, k)
        insert, k = read_leb128(control, k)
        seek, k = read_leb128(control, k)
        triples += offtout(copy) + offtout(insert) + offtout(unzigzag(seek))
    control_bz, difference_bz = bz2.compress(bytes(triples)), bz2.compress(difference)
    return (b"BSDIFF40" + offtout(len(control_bz)) + offtout(len(difference_bz)) + offtout(new_size)
            + control_bz + difference_bz + bz2.compress(extra))


def bsdiff_to_ours(patch, old, new):
    assert patch[:8] == b"BSDIFF40", patch[:8]
    control_length, difference_length, new_size = (offtin(patch[8 + 8 * i:16 + 8 * i]) for i in range(3))
    at = 32
    control = bz2.decompress(patch[at:at + control_length])
    at += control_length
    difference = bz2.decompress(patch[at:at + difference_length])
    extra = bz2.decompress(patch[at + difference_length:])
    commands = []
    for k in range(0, len(control), 24):
        copy, insert, seek = (offtin(control[k + 8 * i:k + 8 * i + 8]) for i in range(3))
        if commands and copy == 0 and insert == 0 and commands[-1][:2] == (0, 0):
            # Two empty commands in a row are one seek.
            commands[-1] = (0, 0, commands[-1][2] + seek)
        else:
            commands.append((copy, insert, seek))
    control_ours = b"".join(leb128(c) + leb128(i) + leb128(zigzag(s)) for c, i, s in commands)
    streams = [zlib.compress(s, 9) for s in (control_ours, difference, extra)]
    header = HEADER.pack(b"CVLDELT1", len(old), new_size, hashlib.sha256(old).digest(),
                         hashlib.sha256(new).digest(), *(len(s) for s in streams))
    return header + b"".join(streams)


def pairs():
    rng = random.Random(24)
    base = rng.randbytes(400_000)
    code = bytes(rng.choice(b"\x00\x8b\x45\x89\xe8\xff\x48\x0f\x85\xc3") for _ in range(300_000))

    def scattered(data, every):
        out = bytearray(data)
        for at in range(every // 2, len(out) - 4, every):
            out[at:at + 4] = rng.randbytes(4)
        return bytes(out)

    yield "both empty", b"", b""
    yield "old empty", b"", base[:5000]
    yield "new empty", base[:5000], b""
    yield "identical", base, base
    yield "inserted, dropped and replaced blocks", base, (
        base[:50_000] + rng.randbytes(7000) + base[60_000:200_000] + rng.randbytes(3000) + base[210_000:])
    yield "a block moved", base, base[250_000:] + base[:250_000]
    yield "scattered four-byte changes", code, scattered(code, 60)
    yield "scattered changes and an insertion", code, scattered(code[:100_000] + rng.randbytes(2000) + code[100_000:], 150)
    yield "small unrelated files", b"abc", b"xyz12"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cvl-delta", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory(prefix="cvl-delta-bsdiff-") as folder:
        path = lambda name: os.path.join(folder, name)  # noqa: E731
        for name, old, new in pairs():
            with open(path("old"), "wb") as f:
                f.write(old)
            with open(path("new"), "wb") as f:
                f.write(new)
            for leftover in ("ours", "ours.bsdiff", "out", "theirs", "theirs.cvl"):
                if os.path.exists(path(leftover)):
                    os.remove(path(leftover))

            # Ours, applied by bspatch.
            subprocess.run([args.cvl_delta, "encode", path("old"), path("new"), path("ours")], check=True, timeout=300)
            with open(path("ours"), "rb") as f:
                ours = f.read()
            with open(path("ours.bsdiff"), "wb") as f:
                f.write(ours_to_bsdiff(ours))
            done = subprocess.run(["bspatch", path("old"), path("out"), path("ours.bsdiff")],
                                  capture_output=True, timeout=300)
            if done.returncode != 0:
                failures.append(f"{name}: bspatch refused our delta: {done.stderr!r}")
            else:
                with open(path("out"), "rb") as f:
                    if f.read() != new:
                        failures.append(f"{name}: bspatch built another file from our delta")

            # bsdiff's, applied by cvl-delta (bsdiff maps both files, which cannot be empty).
            if not old or not new:
                print(f"{name}: ours {len(ours)} bytes")
                continue
            subprocess.run(["bsdiff", path("old"), path("new"), path("theirs")], check=True, timeout=300)
            with open(path("theirs"), "rb") as f:
                theirs = f.read()
            with open(path("theirs.cvl"), "wb") as f:
                f.write(bsdiff_to_ours(theirs, old, new))
            os.remove(path("out")) if os.path.exists(path("out")) else None
            done = subprocess.run([args.cvl_delta, "apply", path("old"), path("theirs.cvl"), path("out")],
                                  capture_output=True, timeout=300)
            if done.returncode != 0:
                failures.append(f"{name}: cvl-delta refused bsdiff's patch: {done.stderr!r}")
            else:
                with open(path("out"), "rb") as f:
                    if f.read() != new:
                        failures.append(f"{name}: cvl-delta built another file from bsdiff's patch")
            print(f"{name}: ours {len(ours)} bytes, bsdiff {len(theirs)} bytes")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
