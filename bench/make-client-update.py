#!/usr/bin/env python3
"""Makes two versions of a game client, the second what a typical update makes of the
first, for the benchmarks of updates that carry only what changed. Everything follows from
a seed: the same seed gives the same bytes.

  data/assets.pak    the asset archive, ~1.1 GiB: a table of contents (name, offset, size,
                     CRC-32 of each asset) then the assets back to back. Most assets are
                     incompressible (packed textures and audio), some are compressible
                     (meshes, scripts). The update replaces some (most with new bytes, some
                     with a few spans rewritten), inserts new ones among the others and drops
                     some: every asset after the first insertion moves, and the table changes
                     throughout.
  bin/game.exe       a program of ~40 MiB: functions and a data section, with 4-byte
                     absolute addresses and relative calls every few dozen to few hundred
                     bytes. The update recompiles it: some functions inserted, removed or
                     edited, so most addresses after the first change point move and the
                     file differs by scattered 4-byte changes nearly everywhere.
  bin/*.dll          libraries of the same kind; two of them are recompiled.
  config/, scripts/, text/   text files; some edited (lines changed, inserted, removed),
                     a few added, one removed.
  data/sound.pak, video/intro.bik   large incompressible files the update leaves alone.

Usage: make-client-update.py FOLDER [--seed SEED]   makes FOLDER/v1 and FOLDER/v2 once
(FOLDER/versions.done holds the seed and scale they were made with) and prints what
changed. CVL_BENCH_SCALE (default 1) scales the sizes down for a trial."""
import argparse
import itertools
import json
import os
import random
import shutil
import struct
import zlib

KiB, MiB = 1 << 10, 1 << 20
IMAGE_BASE = 0x00400000

# Byte tables for bytes.translate: random bytes become data of a given entropy, at C speed.
# A mesh: three quarters zero bytes, the rest random (deflates to about a third).
MESH_TABLE = bytes(0 if i < 192 else (i * 37) & 0xFF for i in range(256))
# A machine instruction's operands: small numbers and register bytes mostly.
OPERAND_TABLE = bytes((i % 16) if i < 160 else i for i in range(256))
WORDS = ("texture model sound map npc quest item skill level drop rate spawn true false name "
         "id count x y z speed power guild party chat window button label color font size width "
         "height return local function end if then else for in do while self nil and or not").split()


def rng_for(seed, *what):
    return random.Random("/".join(str(w) for w in (seed,) + what))


def text_bytes(rng, size):
    out, length = [], 0
    while length < size:
        line = " ".join(rng.choices(WORDS, k=rng.randrange(3, 12)))
        line = f"{rng.choice(WORDS)}_{rng.randrange(10000)} = {line}\n"
        out.append(line)
        length += len(line)
    return "".join(out).encode()[:size]


# --- the asset archive -----------------------------------------------------------------

ASSET_KINDS = ("packed",) * 16 + ("mesh",) * 3 + ("script",)
TOC_ENTRY = struct.Struct("<48sQQI4x")  # name, offset, size, CRC-32
PAK_HEADER = struct.Struct("<8sII")     # magic, count, reserved
ALIGN = 16


def asset_bytes(seed, key, kind, size):
    rng = rng_for(seed, "asset", key)
    if kind == "script":
        return text_bytes(rng, size)
    data = rng.randbytes(size)
    return data.translate(MESH_TABLE) if kind == "mesh" else data


def touched(data, rng):
    """DATA with a few spans rewritten: an asset re-exported with small changes."""
    out = bytearray(data)
    for _ in range(rng.randrange(2, 8)):
        length = min(len(out), rng.randrange(16, 4 * KiB))
        at = rng.randrange(len(out) - length + 1)
        out[at:at + length] = rng.randbytes(length)
    return bytes(out)


class Asset:
    def __init__(self, name, kind, size, key, touch=None):
        self.name, self.kind, self.size, self.key, self.touch = name, kind, size, key, touch

    def data(self, seed):
        data = asset_bytes(seed, self.key, self.kind, self.size)
        return touched(data, rng_for(seed, "touch", self.touch)) if self.touch else data


def asset_lists(seed, total):
    """The assets of both versions and what the update did to them."""
    rng = rng_for(seed, "assets")
    v1, size = [], 0
    while size < total:
        kind = rng.choice(ASSET_KINDS)
        # Sizes spread evenly over 16 KiB to 4 MiB on a log scale.
        asset_size = int(2 ** rng.uniform(14, 22))
        v1.append(Asset(f"{kind}/{len(v1):05}.{kind[:3]}", kind, asset_size, f"v1-{len(v1)}"))
        size += asset_size
    scale = len(v1) / 1500
    count = lambda n: max(1, round(n * scale))
    dropped = set(rng.sample(range(len(v1)), count(4)))
    kept = [i for i in range(len(v1)) if i not in dropped]
    replaced = set(rng.sample(kept, count(30)))
    v2, changes = [], {"replaced with new bytes": 0, "replaced with a few spans rewritten": 0,
                       "inserted": 0, "dropped": len(dropped)}
    for i in kept:
        a = v1[i]
        if i in replaced:
            if rng.random() < 0.3:
                a = Asset(a.name, a.kind, a.size, a.key, touch=f"{i}")
                changes["replaced with a few spans rewritten"] += 1
            else:
                grown = max(4 * KiB, int(a.size * rng.uniform(0.8, 1.25)))
                a = Asset(a.name, a.kind, grown, f"v2-{i}")
                changes["replaced with new bytes"] += 1
        v2.append(a)
    for n in range(count(6)):
        kind = rng.choice(ASSET_KINDS)
        at = rng.randrange(len(v2) + 1)
        v2.insert(at, Asset(f"{kind}/new{n:03}.{kind[:3]}", kind, int(2 ** rng.uniform(14, 22)), f"new-{n}"))
        changes["inserted"] += 1
    return v1, v2, changes


def write_archive(path, assets, seed):
    offset = PAK_HEADER.size + TOC_ENTRY.size * len(assets)
    entries = []
    with open(path, "wb") as f:
        f.write(bytes(offset))
        for a in assets:
            pad = -offset % ALIGN
            f.write(bytes(pad))
            offset += pad
            data = a.data(seed)
            f.write(data)
            entries.append(TOC_ENTRY.pack(a.name.encode(), offset, len(data), zlib.crc32(data)))
            offset += len(data)
        f.seek(0)
        f.write(PAK_HEADER.pack(b"CVPAK001", len(assets), 0) + b"".join(entries))


# --- programs --------------------------------------------------------------------------

class Program:
    """A program image: a header, functions, then a data section. A function's body holds
    4-byte references, each (position, "rel" or "abs", target): a relative call to a
    function (target - (position + 4)) or an absolute address (IMAGE_BASE + address) of a
    function or a data item. Rendering lays the functions and items out in order, so any
    insertion or removal moves every address after it."""

    def __init__(self, seed, name, size):
        self.seed, self.name = seed, name
        self.rng = rng_for(seed, "program", name)
        self.pool = [self.rng.randbytes(self.rng.randrange(1, 7)).translate(OPERAND_TABLE) for _ in range(3000)]
        # A few instructions are common, most rare.
        self.cum_weights = list(itertools.accumulate(1 / (k + 1) for k in range(len(self.pool))))
        self.bodies, self.order, self.items, self.item_order = {}, [], {}, []
        self.next_id = 0
        data_size = size // 4
        while sum(len(b) for b in self.items.values()) < data_size:
            self.add_item()
        code = 0
        while code < size - data_size:
            f = self.new_function()
            self.order.append(f)
            code += len(self.bodies[f][0])
        self.stamp = 0

    def code(self, length):
        out = b"".join(self.rng.choices(self.pool, cum_weights=self.cum_weights, k=length // 3 + 1))
        return out[:length]

    def add_item(self, at=None):
        key = len(self.items)
        size = int(2 ** self.rng.uniform(4, 11))
        self.items[key] = text_bytes(self.rng, size) if self.rng.random() < 0.6 else self.rng.randbytes(size).translate(MESH_TABLE)
        self.item_order.insert(len(self.item_order) if at is None else at, key)

    def body(self, length):
        """A function body of about LENGTH bytes, its references pointing anywhere."""
        out, refs = bytearray(), []
        while len(out) < length:
            out += self.code(self.rng.randrange(20, 300))
            if self.rng.random() < 0.5:
                out += b"\xe8"
                refs.append((len(out), "rel", ("f", None)))
            else:
                out += self.rng.choice((b"\xa1", b"\x68", b"\xc7\x05"))
                refs.append((len(out), "abs", ("f", None) if self.rng.random() < 0.4 else ("d", None)))
            out += bytes(4)
        out += b"\xc3"
        return bytes(out), refs

    def new_function(self):
        f = self.next_id
        self.next_id += 1
        self.bodies[f] = self.body(int(2 ** self.rng.uniform(6, 12)))
        return f

    def bind(self, refs):
        """Unbound references of a new body point to random live functions and items."""
        live = self.order or [0]
        return [(pos, kind, (t, key if key is not None else
                             (self.rng.choice(live) if t == "f" else self.rng.randrange(len(self.items)))))
                for pos, kind, (t, key) in refs]

    def bind_all(self):
        for f, (data, refs) in self.bodies.items():
            self.bodies[f] = (data, self.bind(refs))

    def recompile(self, inserted, removed, edited, items):
        """What a new build of the program's source does to it."""
        rng = self.rng
        gone = set(rng.sample(self.order, removed))
        self.order = [f for f in self.order if f not in gone]
        for _ in range(inserted):
            f = self.new_function()
            self.bodies[f] = (self.bodies[f][0], self.bind(self.bodies[f][1]))
            self.order.insert(rng.randrange(len(self.order) + 1), f)
        for f in rng.sample(self.order, edited):
            data, refs = self.bodies[f]
            # A span of the body rewritten, of another length; references inside it go.
            start = rng.randrange(len(data))
            end = min(len(data), start + rng.randrange(8, 400))
            new_data, new_refs = self.body(rng.randrange(8, 400))
            shift = len(new_data) - (end - start)
            refs = ([r for r in refs if r[0] + 4 <= start] +
                    [(p + start, k, t) for p, k, t in self.bind(new_refs)] +
                    [(p + shift, k, t) for p, k, t in refs if p >= end])
            self.bodies[f] = (data[:start] + new_data + data[end:], refs)
        for _ in range(items):
            self.add_item(rng.randrange(len(self.item_order) + 1))
        # References to removed functions now go to others.
        live = self.order
        for f in self.order:
            data, refs = self.bodies[f]
            if any(t == "f" and key in gone for _, _, (t, key) in refs):
                self.bodies[f] = (data, [(p, k, ("f", rng.choice(live)) if t == "f" and key in gone else (t, key))
                                         for p, k, (t, key) in refs])
        self.stamp += 1

    def render(self, path):
        header = bytearray(self.rng_header())
        address, where = len(header), {}
        for f in self.order:
            where["f", f] = address
            address += len(self.bodies[f][0])
        code_end = address
        for key in self.item_order:
            where["d", key] = address
            address += len(self.items[key])
        image = bytearray(header)
        for f in self.order:
            data, refs = self.bodies[f]
            start = len(image)
            image += data
            for pos, kind, target in refs:
                value = (where[target] - (start + pos + 4)) if kind == "rel" else IMAGE_BASE + where[target]
                struct.pack_into("<I", image, start + pos, value & 0xFFFFFFFF)
        for key in self.item_order:
            image += self.items[key]
        struct.pack_into("<III", image, 64, self.stamp, code_end, len(image))
        write(path, image)

    def rng_header(self):
        return b"MZ" + rng_for(self.seed, "header", self.name).randbytes(1022)


# --- text files ------------------------------------------------------------------------

def text_files(seed, count):
    rng = rng_for(seed, "texts")
    files = {}
    for i in range(count):
        folder = rng.choice(("config", "scripts", "text"))
        extension = {"config": "ini", "scripts": "lua", "text": "txt"}[folder]
        files[f"{folder}/{folder[:4]}{i:03}.{extension}"] = text_bytes(rng, int(2 ** rng.uniform(10, 17.5)))
    return files


def edit_text(data, rng):
    lines = data.split(b"\n")
    for _ in range(rng.randrange(1, 30)):
        at = rng.randrange(len(lines))
        what = rng.random()
        if what < 0.5:
            lines[at] = text_bytes(rng, rng.randrange(10, 80)).rstrip(b"\n")
        elif what < 0.8:
            lines[at:at] = text_bytes(rng, rng.randrange(40, 2000)).split(b"\n")
        else:
            del lines[at:at + rng.randrange(1, 20)]
    return b"\n".join(lines)


# --- the client ------------------------------------------------------------------------

LIBRARIES = {"engine.dll": 12, "physics.dll": 6, "audio.dll": 3, "net.dll": 2}  # MiB
RECOMPILED = ("engine.dll", "net.dll")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def big_random_file(path, rng, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        for at in range(0, size, 4 * MiB):
            f.write(rng.randbytes(min(4 * MiB, size - at)))


def make(folder, seed, scale):
    v1, v2 = os.path.join(folder, "v1"), os.path.join(folder, "v2")
    changes = {}

    a1, a2, changes["data/assets.pak"] = asset_lists(seed, int(1100 * MiB * scale))
    os.makedirs(os.path.join(v1, "data"))
    os.makedirs(os.path.join(v2, "data"))
    write_archive(os.path.join(v1, "data", "assets.pak"), a1, seed)
    write_archive(os.path.join(v2, "data", "assets.pak"), a2, seed)

    programs = {"game.exe": 40} | LIBRARIES
    for name, size in programs.items():
        program = Program(seed, name, int(size * MiB * scale))
        program.bind_all()
        program.render(os.path.join(v1, "bin", name))
        if name == "game.exe" or name in RECOMPILED:
            functions = len(program.order)
            tenth = lambda per_mille: max(1, functions * per_mille // 1000)
            plan = {"functions inserted": tenth(5), "functions removed": tenth(3),
                    "functions edited": tenth(15), "data items inserted": max(1, len(program.items) // 500)}
            program.recompile(plan["functions inserted"], plan["functions removed"], plan["functions edited"],
                              plan["data items inserted"])
            changes[f"bin/{name}"] = plan | {"functions before": functions}
        program.render(os.path.join(v2, "bin", name))

    rng = rng_for(seed, "text edits")
    texts = text_files(seed, max(20, int(300 * min(scale * 4, 1))))
    names = sorted(texts)
    edited = set(rng.sample(names, 12))
    removed = rng.choice([n for n in names if n not in edited])
    for name in names:
        write(os.path.join(v1, name), texts[name])
        if name != removed:
            write(os.path.join(v2, name), edit_text(texts[name], rng) if name in edited else texts[name])
    for i in range(3):
        write(os.path.join(v2, "text", f"added{i}.txt"), text_bytes(rng, rng.randrange(2 * KiB, 60 * KiB)))
    changes["text files"] = {"edited": len(edited), "added": 3, "removed": 1, "files before": len(names)}

    for name, size in (("data/sound.pak", 160), ("video/intro.bik", 48)):
        big_random_file(os.path.join(v1, name), rng_for(seed, name), int(size * MiB * scale))
        os.makedirs(os.path.dirname(os.path.join(v2, name)), exist_ok=True)
        shutil.copyfile(os.path.join(v1, name), os.path.join(v2, name))
    return changes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--seed", default="cvl client update")
    args = parser.parse_args()
    scale = float(os.environ.get("CVL_BENCH_SCALE", "1"))
    done = os.path.join(args.folder, "versions.done")
    wanted = {"seed": args.seed, "scale": scale}
    if os.path.exists(done) and json.load(open(done))["made with"] == wanted:
        changes = json.load(open(done))["changes"]
    else:
        if os.path.exists(done):
            os.remove(done)
        for name in ("v1", "v2"):
            shutil.rmtree(os.path.join(args.folder, name), ignore_errors=True)
        changes = make(args.folder, args.seed, scale)
        with open(done, "w") as f:
            json.dump({"made with": wanted, "changes": changes}, f, indent=1)
    print(json.dumps(changes, indent=1))


if __name__ == "__main__":
    main()
