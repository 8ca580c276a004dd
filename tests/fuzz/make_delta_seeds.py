#!/usr/bin/env python3
"""Seeds for the delta decoder's fuzz target: an old file's length byte, then a whole delta
(made here by hand in the documented format, so that building the seeds needs no build).

Usage: make_delta_seeds.py FOLDER
"""
import hashlib
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from deltanumbers import leb128, zigzag  # noqa: E402



def delta(old, new, commands, difference, extra):
    control = b"".join(leb128(c) + leb128(i) + leb128(zigzag(s)) for c, i, s in commands)
    streams = [zlib.compress(s, 9) for s in (control, difference, extra)]
    header = struct.pack("<8sQQ32s32sQQQ", b"CVLDELT1", len(old), len(new), hashlib.sha256(old).digest(),
                         hashlib.sha256(new).digest(), *(len(s) for s in streams))
    return bytes([len(old)]) + header + b"".join(streams)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    old = b"o" * 40
    seeds = {
        "seed-empty": delta(b"", b"", [], b"", b""),
        "seed-identical": delta(old, old, [(40, 0, 0)], bytes(40), b""),
        "seed-changed": delta(old, b"o" * 10 + b"NEW" + b"p" * 20, [(10, 3, 5), (20, 0, -30)],
                              bytes(10) + bytes([1]) * 20, b"NEW"),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
