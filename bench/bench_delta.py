#!/usr/bin/env python3
"""Updates that carry only what changed, on a client update of the usual shape (made by
make-client-update.py: a 1.4 GB client with a 1.1 GiB asset archive, a recompiled 40 MiB
program, two recompiled libraries, edited text files).

  bytes    what a player downloads for the update: our delta of each changed file
           (`cvl-delta`) and the delta archive `cvlctl release --key` publishes
           (patch_2.delta), against bsdiff, `zstd --patch-from -19 --long`, `xdelta3 -9`
           and rdiff (signature + delta) per file, summed; the best of those per file,
           summed; and today's whole-file patch, patch_2.zip.
  release  `cvlctl release --key` of the new version (the old one published before, its
           store in place) against `zstd --patch-from -19 --long` of the same files: time
           and peak memory. The release also writes patch_2.zip, the store objects of the
           new files and the level's manifest; zstd only its deltas.
  apply    what a player's machine does with the update: every tool's decoder natively
           (time, peak memory), and, given a launcher built with the update key, the
           launcher under Wine taking the client from level 1 to 2 through patch_2.delta.
  repair   given that launcher: /REPAIR of the whole client at level 2, every file hashed
           and nothing fetched, against `sha256sum` of every file natively.

Every side runs in the same rounds, in rotated order; the sizes are the same in every
round (checked), times and memory are medians.

Usage: bench_delta.py NATIVE-BIN WORK-DIR [REPEATS] [--wine-run W --launcher-bin DIR --key KEY.pem]
(prints Markdown). The client versions are made once under WORK-DIR/versions, the
published old level once under WORK-DIR/base."""
import argparse
import hashlib
import importlib.util
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile
import zlib

from benchlib import ROOT, table, timed

sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
from sample_settings import SAMPLE_SETTINGS  # noqa: E402

MB = 1000 * 1000
MiB = 1 << 20

source = importlib.util.spec_from_file_location("make_client_update", os.path.join(ROOT, "bench", "make-client-update.py"))
make_client_update = importlib.util.module_from_spec(source)
source.loader.exec_module(make_client_update)


# --- the files ---------------------------------------------------------------------------

def files_of(folder):
    out = {}
    for d, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(d, name)
            out[os.path.relpath(path, folder).replace(os.sep, "/")] = path
    return out


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(4 * MiB):
            h.update(chunk)
    return h.hexdigest()


def same_file(a, b):
    return os.path.getsize(a) == os.path.getsize(b) and sha256_of(a) == sha256_of(b)


def the_update(v1, v2):
    """(changed, added, removed): paths relative to the client folder."""
    old, new = files_of(v1), files_of(v2)
    changed = sorted(p for p in new if p in old and not same_file(old[p], new[p]))
    return changed, sorted(set(new) - set(old)), sorted(set(old) - set(new))


def deflated_size(path):
    return len(zlib.compress(open(path, "rb").read(), 9))


# --- per-file tools ------------------------------------------------------------------------

def long_window(*paths):
    """zstd's --long: a window that reaches from the end of the new file back to the start
    of the old one, at most zstd's 2 GiB."""
    return min(31, max(10, math.ceil(math.log2(sum(os.path.getsize(p) for p in paths) + 1))))


class Tool:
    """A per-file delta tool: encode(old, new, delta) and decode(old, delta, out) as lists
    of commands; runs a command list under /usr/bin/time."""

    def __init__(self, name, encode, decode, fits=lambda old: True):
        self.name, self.encode, self.decode, self.fits = name, encode, decode, fits


def bsdiff_fits(old):
    # bsdiff holds two suffix arrays of 8-byte entries beside both files: ~17x the old file.
    limit = os.environ.get("CVL_BENCH_BSDIFF_MAX_MB")
    if limit:
        return os.path.getsize(old) <= int(limit) * MB
    available = int(next(l.split()[1] for l in open("/proc/meminfo") if l.startswith("MemAvailable:"))) * 1024
    # The machine is shared: leave 8 GiB to the rest.
    return 17 * os.path.getsize(old) < available - 8 * (1 << 30)


def native_tools(cvl_delta):
    tools = [
        Tool("bsdiff", lambda o, n, d: [["bsdiff", o, n, d]], lambda o, d, n: [["bspatch", o, n, d]], bsdiff_fits),
        Tool("zstd -19 --long", lambda o, n, d: [["zstd", "-q", "-f", "-19", f"--long={long_window(o, n)}",
                                                  f"--patch-from={o}", n, "-o", d]],
             lambda o, d, n: [["zstd", "-q", "-d", "-f", "--long=31", f"--patch-from={o}", d, "-o", n]]),
        Tool("xdelta3 -9", lambda o, n, d: [["xdelta3", "-9", "-e", "-f", "-s", o, n, d]],
             lambda o, d, n: [["xdelta3", "-d", "-f", "-s", o, d, n]]),
        Tool("rdiff", lambda o, n, d: [["rdiff", "-f", "signature", o, d + ".sig"], ["rdiff", "-f", "delta", d + ".sig", n, d]],
             lambda o, d, n: [["rdiff", "-f", "patch", o, d, n]]),
    ]
    if cvl_delta:
        # Ours first in the tables.
        tools.insert(0, Tool("cvl-delta", lambda o, n, d: [[cvl_delta, "encode", o, n, d]],
                             lambda o, d, n: [[cvl_delta, "apply", o, d, n]]))
    return tools


def run_all(commands):
    """(seconds, peak RSS MB) of commands run one after the other."""
    seconds = peak = 0
    for command in commands:
        t, rss, _ = timed(command)
        seconds += t
        peak = max(peak, rss)
    return seconds, peak


def slug(name):
    return "".join(c if c.isalnum() else "-" for c in name)


class EncodeRun:
    """One tool over every changed file: the bytes of each delta, the time summed over the
    files and the highest peak memory of any one. The deltas stay for ApplyRun."""

    def __init__(self, tool, update, work):
        self.tool, self.update = tool, update
        self.folder = os.path.join(work, "deltas", slug(tool.name))

    def delta_of(self, index):
        return os.path.join(self.folder, f"{index}.delta")

    def __call__(self):
        v1, v2, changed = self.update
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        sizes, skipped, seconds, peak = {}, [], 0.0, 0.0
        for index, path in enumerate(changed):
            old, new = os.path.join(v1, path), os.path.join(v2, path)
            if not self.tool.fits(old):
                skipped.append(path)
                continue
            progress(f"{self.tool.name}: {path}")
            t, rss = run_all(self.tool.encode(old, new, self.delta_of(index)))
            seconds, peak = seconds + t, max(peak, rss)
            sizes[path] = os.path.getsize(self.delta_of(index))
        return {"sizes": sizes, "skipped": skipped, "seconds": seconds, "peak": peak}


class ApplyRun:
    """The tool's decoder over the deltas EncodeRun left, each result checked against the
    new version: (seconds summed, highest peak MB)."""

    def __init__(self, encoded):
        self.encoded = encoded

    def __call__(self):
        v1, v2, changed = self.encoded.update
        out = os.path.join(self.encoded.folder, "out")
        seconds = peak = 0.0
        for index, path in enumerate(changed):
            if not os.path.exists(self.encoded.delta_of(index)):
                continue
            t, rss = run_all(self.encoded.tool.decode(os.path.join(v1, path), self.encoded.delta_of(index), out))
            seconds, peak = seconds + t, max(peak, rss)
            if not same_file(out, os.path.join(v2, path)):
                raise RuntimeError(f"{self.encoded.tool.name}: {path} decoded to other bytes")
            os.remove(out)
        return {"seconds": seconds, "peak": peak}


# --- the release -----------------------------------------------------------------------------

class Release:
    """`cvlctl release --key` of v2 over the published v1 (WORK/base: settings, manifest,
    server root with its store), on a fresh copy each round."""

    def __init__(self, native_bin, work, v1, v2, key):
        self.cvlctl = os.path.join(native_bin, "cvlctl")
        self.work, self.v2, self.key = work, v2, key
        self.base, self.run_dir = os.path.join(work, "base"), os.path.join(work, "release")
        done = os.path.join(work, "base.done")
        if not os.path.exists(done) or open(done).read() != sha256_of(self.cvlctl):
            shutil.rmtree(self.base, ignore_errors=True)
            os.makedirs(os.path.join(self.base, "www"))
            json.dump(dict(SAMPLE_SETTINGS, patchVersion=0), open(os.path.join(self.base, "settings.json"), "w"), indent=2)
            # The language patches a statement lists, small: this benchmark's launcher wants none.
            languages = os.path.join(self.base, "www", "connector", "patch")
            os.makedirs(languages)
            for language in ("english", "korean"):
                with zipfile.ZipFile(os.path.join(languages, f"patch_{language}_lang.zip"), "w") as z:
                    z.writestr(f"text/{language}.txt", language)
            subprocess.run(self.command(self.base, v1), check=True, stdout=subprocess.DEVNULL)
            open(done, "w").write(sha256_of(self.cvlctl))

    def command(self, folder, client):
        return [self.cvlctl, "release", "--settings", os.path.join(folder, "settings.json"), "--root",
                os.path.join(folder, "www"), "--key", self.key, client]

    def prepare(self):
        shutil.rmtree(self.run_dir, ignore_errors=True)
        subprocess.run(["cp", "-a", self.base, self.run_dir], check=True)

    def __call__(self):
        t, rss, _ = timed(self.command(self.run_dir, self.v2))
        patches = os.path.join(self.run_dir, "www", "connector", "patches")
        delta = os.path.join(patches, "patch_2.delta")
        return {"seconds": t, "peak": rss, "zip": os.path.getsize(os.path.join(patches, "patch_2.zip")),
                "delta": os.path.getsize(delta) if os.path.exists(delta) else None}

    def whole_sizes(self):
        """The compressed size of each file in patch_2.zip."""
        archive = os.path.join(self.run_dir, "www", "connector", "patches", "patch_2.zip")
        return {i.filename: i.compress_size for i in zipfile.ZipFile(archive).infolist()}


# --- the tables --------------------------------------------------------------------------------

def mb(n):
    return f"{n / MB:.2f}" if n is not None else "-"


TEXT_FOLDERS = ("config/", "scripts/", "text/")


def size_table(tools, runs, whole, added, changed):
    """Bytes per changed file, per tool (the edited text files in one row); added files
    count whole (deflated) for every tool."""
    first = {name: samples[0] for name, samples in runs.items()}
    for name, samples in runs.items():
        if any(s["sizes"] != samples[0]["sizes"] for s in samples):
            raise RuntimeError(f"{name} made deltas of other sizes in another round")
    competitors = [t.name for t in tools if t.name != "cvl-delta"]
    texts = [p for p in changed if p.startswith(TEXT_FOLDERS)]
    groups = [(f"`{p}`", [p]) for p in changed if p not in texts] + [(f"{len(texts)} edited text files", texts)]
    rows, sums, best_sum = [], {t.name: 0 for t in tools}, 0
    for label, paths in groups:
        cells = []
        for t in tools:
            done = [first[t.name]["sizes"][p] for p in paths if p in first[t.name]["sizes"]]
            cells.append(mb(sum(done)) if len(done) == len(paths) else "not run")
            sums[t.name] += sum(done)
        best = sum(min(first[n]["sizes"][p] for n in competitors if p in first[n]["sizes"]) for p in paths)
        best_sum += best
        rows.append([label, mb(sum(whole[p] for p in paths))] + cells + [mb(best)])
    added_bytes = sum(added.values())
    best_sum += added_bytes
    for name in sums:
        sums[name] += added_bytes
    rows.append([f"{len(added)} added files (deflated, the same for every side)", mb(added_bytes)] +
                [mb(added_bytes)] * len(tools) + [mb(added_bytes)])
    rows.append(["**sum**", mb(sum(whole[p] for p in changed) + added_bytes)] +
                [f"**{mb(sums[t.name])}**" for t in tools] + [f"**{mb(best_sum)}**"])
    headers = ["file", "whole, deflated MB"] + [f"{t.name} MB" for t in tools] + ["best per file MB"]
    return table(headers, rows), sums, best_sum


# --- the launcher under Wine ------------------------------------------------------------------

class Launcher:
    """The launcher built with the update key, under Wine, against the connector server
    serving the release's root: from level 1 (the old client in place) through
    patch_2.delta, or /REPAIR at level 2 (the new client in place). Time, where it went
    (download: a part file in the client folder; building and moving: a folder of ours,
    ".cvl-*", there), and the peak memory of the Wine process running it."""

    def __init__(self, wine_run, launcher_bin, native_bin, work, update, added, removed):
        from launcherrun import LauncherBench
        self.bench = LauncherBench(wine_run, native_bin, os.path.join(work, "wine"),
                                   {"Signed": os.path.join(launcher_bin, "CVLauncher.exe")})
        self.update, self.added, self.removed = update, added, removed
        self.level = None

    def serve(self, root):
        self.bench.serve(root, 2)

    def client_at(self, level):
        """Puts the client folder at LEVEL (1: v1, 2: v2), copying only what differs from
        what the last run left, and the launcher's configuration at that level."""
        v1, v2, changed = self.update
        client = self.bench.client
        if self.level is None:
            shutil.rmtree(client, ignore_errors=True)
            shutil.copytree(v1 if level == 1 else v2, client)
        else:
            source = v1 if level == 1 else v2
            for path in changed + self.added + self.removed:
                target = os.path.join(client, path)
                if os.path.exists(os.path.join(source, path)):
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    shutil.copyfile(os.path.join(source, path), target)
                elif os.path.exists(target):
                    os.remove(target)
        for name in os.listdir(client):
            if name.startswith(".cvl-") or name.startswith("patch_"):
                shutil.rmtree(os.path.join(client, name), ignore_errors=True)
        self.level = level
        folder = os.path.join(self.bench.root, "Signed")
        lines = ["[Options]", f"PatchVersion={level}", "UpdateClientLanguage=0", "[User]",
                 "recovery=" + self.bench.protect_user("127.0.0.1"), "email=" + self.bench.protect_user(self.bench.port)]
        with open(os.path.join(folder, "CVLauncher.cfg"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))

    def run(self, switches=(), limit=1800):
        from benchlib import resident_peak_mb
        windows_path = r"C:\cvl-bench\Signed\CVLauncher.exe"
        spent = {"download": 0.0, "building and moving": 0.0, "other": 0.0}
        peak, start = 0.0, time.monotonic()
        last = start
        proc = subprocess.Popen([self.bench.wine_run, windows_path] + list(switches), cwd=self.bench.work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while proc.poll() is None:
            if time.monotonic() - start > limit:
                proc.kill()
                raise RuntimeError(f"the launcher did not end within {limit} s")
            names = os.listdir(self.bench.client)
            peak = max(peak, resident_peak_mb(proc.pid, windows_path) or 0.0)
            phase = ("download" if any(n.endswith(".part") for n in names) else
                     "building and moving" if any(n.startswith(".cvl-") for n in names) else "other")
            now = time.monotonic()
            spent[phase] += now - last
            last = now
            time.sleep(0.01)
        seconds = time.monotonic() - start
        spent["other"] += seconds - (last - start)
        self.bench.stop_client_launcher()
        return seconds, spent, peak

    def check_client(self, paths):
        v1, v2, _ = self.update
        wrong = [p for p in paths if not os.path.exists(os.path.join(self.bench.client, p))
                 or not same_file(os.path.join(self.bench.client, p), os.path.join(v2, p))]
        if wrong:
            raise RuntimeError(f"the launcher left {len(wrong)} files not at the new version: {wrong[:5]}")

    def delta_update(self):
        self.client_at(1)
        before = len(self.bench.requests())
        seconds, spent, peak = self.run()
        self.level = 2
        self.check_client(self.update[2] + self.added)
        fetched = [q["path"] for q in self.bench.requests()[before:]]
        if not any(p.endswith("patch_2.delta") for p in fetched) or any(p.endswith("patch_2.zip") for p in fetched):
            raise RuntimeError(f"the launcher did not update through patch_2.delta: it fetched {fetched}")
        return {"seconds": seconds, "peak": peak, "phases": spent}

    def repair(self):
        self.client_at(2)
        before = len(self.bench.requests())
        seconds, spent, peak = self.run(["/REPAIR"])
        fetched = [q["path"] for q in self.bench.requests()[before:]]
        if any(p.startswith("/store/") and not p.endswith(".manifest") for p in fetched):
            raise RuntimeError(f"the repair of an intact client fetched {fetched}")
        return {"seconds": seconds, "peak": peak, "phases": spent}

    def close(self):
        self.bench.close()


def sha256sum_all(v2):
    t, rss, _ = timed(["bash", "-c", 'cd "$1" && find . -type f -print0 | xargs -0 sha256sum >/dev/null', "-", v2])
    return {"seconds": t, "peak": rss}


def progress(text):
    print(f"bench_delta {time.strftime('%H:%M:%S')}: {text}", file=sys.stderr, flush=True)


def in_rounds(contenders, repeats, prepare=None):
    """{name: [result, ...]}: every contender once a round, the order rotated."""
    names = list(contenders)
    runs = {name: [] for name in names}
    for r in range(repeats):
        for name in names[r % len(names):] + names[:r % len(names)]:
            if prepare:
                prepare(name)
            progress(f"round {r + 1}: {name}")
            runs[name].append(contenders[name]())
    return runs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("native_bin")
    parser.add_argument("work")
    parser.add_argument("repeats", nargs="?", type=int, default=1)
    parser.add_argument("--key", help="the update key (private) the release signs with")
    parser.add_argument("--wine-run")
    parser.add_argument("--launcher-bin", help="the folder of CVLauncher.exe built with the update key")
    args = parser.parse_args()
    native_bin, work = os.path.abspath(args.native_bin), os.path.abspath(args.work)

    versions = os.path.join(work, "versions")
    os.makedirs(versions, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make-client-update.py"), versions], check=True,
                   stdout=subprocess.DEVNULL)
    changes = json.load(open(os.path.join(versions, "versions.done")))["changes"]
    v1, v2 = os.path.join(versions, "v1"), os.path.join(versions, "v2")
    changed, added, removed = the_update(v1, v2)
    update = (v1, v2, changed)

    cvl_delta = os.path.join(native_bin, "cvl-delta")
    tools = native_tools(cvl_delta if os.path.exists(cvl_delta) else None)
    encoders = {t.name: EncodeRun(t, update, work) for t in tools}
    release = Release(native_bin, work, v1, v2, args.key) if args.key else None
    makers = dict(encoders)
    if release:
        makers[RELEASE] = release
    made = in_rounds(makers, args.repeats, prepare=lambda name: name == RELEASE and release.prepare())

    appliers = {t.name: ApplyRun(encoders[t.name]) for t in tools}
    launcher, missing = None, []
    if release and made[RELEASE][0]["delta"] is not None and args.launcher_bin:
        launcher = Launcher(os.path.abspath(args.wine_run), os.path.abspath(args.launcher_bin), native_bin, work,
                            update, added, removed)
        launcher.serve(os.path.join(release.run_dir, "www"))
        try:
            progress("a first update by the launcher, untimed")
            launcher.delta_update()
            appliers[LAUNCHER] = launcher.delta_update
        except RuntimeError as error:
            missing.append(f"the launcher under Wine: {error}")
            launcher.close()
            launcher = None
    elif not args.launcher_bin:
        missing.append("no launcher built with the update key was given (--launcher-bin)")
    else:
        missing.append("the release wrote no delta archive for the launcher to apply")
    try:
        applied = in_rounds(appliers, args.repeats)
        repaired = in_rounds({LAUNCHER_REPAIR: launcher.repair, "sha256sum (native)": lambda: sha256sum_all(v2)},
                             args.repeats) if launcher else None
    finally:
        if launcher:
            launcher.close()
    report(tools, made, applied, repaired, release, changes, update, added, removed, missing)


RELEASE = "cvlctl release --key"
LAUNCHER = "CVLauncher.exe (Wine), patch_2.delta"
LAUNCHER_REPAIR = "CVLauncher.exe /REPAIR (Wine)"


def report(tools, made, applied, repaired, release, changes, update, added, removed, missing):
    v1, v2, changed = update
    client = sum(os.path.getsize(p) for p in files_of(v2).values())
    archive = os.path.getsize(os.path.join(v2, "data", "assets.pak"))
    print(f"### Updates that carry only what changed: a {client / MB:.0f} MB client ({archive / MB:.0f} MB asset "
          f"archive), {len(changed)} files changed, {len(added)} added, {len(removed)} removed\n")
    print("The update (bench/make-client-update.py):\n")
    for path, what in changes.items():
        print(f"- `{path}`: " + ", ".join(f"{v} {k}" for k, v in what.items()))
    print()

    encoded = {t.name: made[t.name] for t in tools}
    added_sizes = {p: deflated_size(os.path.join(v2, p)) for p in added}
    whole = release.whole_sizes() if release else {p: deflated_size(os.path.join(v2, p)) for p in changed}
    sizes, sums, best = size_table(tools, encoded, whole, added_sizes, changed)
    print("#### Bytes a player downloads\n")
    print(sizes)
    print()
    for name, paths in ((t.name, encoded[t.name][0]["skipped"]) for t in tools):
        if paths:
            print(f"{name} did not run on {', '.join(f'`{p}`' for p in paths)}: it needs about 17 times the old "
                  f"file ({', '.join(f'{17 * os.path.getsize(os.path.join(v1, p)) / 2**30:.1f} GiB' for p in paths)}), "
                  f"more than this machine's {os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE') / 2**30:.0f} GiB "
                  f"shared with other work can spare; its sum leaves those files out, and the best per file "
                  f"takes the best of the others there.\n")
    lines = []
    if release:
        r = made[RELEASE][0]
        lines.append(f"- today's whole-file patch `patch_2.zip`: {mb(r['zip'])} MB, {r['zip'] / best:.1f}x the best per file")
        if r["delta"] is not None:
            lines.append(f"- our delta archive `patch_2.delta` (`cvlctl release --key`): **{mb(r['delta'])} MB**, "
                         f"**{r['delta'] / best:.3f}x** the best per file (goal: at most 1.1x)")
        else:
            lines.append("- `cvlctl release --key` of this tree writes no delta archive (`patch_2.delta`)")
    if "cvl-delta" in sums:
        lines.append(f"- our deltas per file (`cvl-delta`), summed: {mb(sums['cvl-delta'])} MB, "
                     f"{sums['cvl-delta'] / best:.3f}x the best per file")
    else:
        lines.append("- `cvl-delta` is not built in this tree: no column of ours per file")
    print("\n".join(lines) + "\n")
    print("bsdiff's deltas are bzip2-compressed by bsdiff itself; rdiff's are as rdiff writes them "
          "(literals uncompressed; the player also computes and sends a signature of the old file).\n")

    print("#### Making the update: the release against the per-file tools\n")
    rows = [[name, f"{med(s['seconds'] for s in samples):.1f}", f"{med(s['peak'] for s in samples):.0f}",
             " ".join(f"{s['seconds']:.1f}" for s in samples)] for name, samples in made.items()]
    print(table(["side", "median s", "peak RSS MB", "runs s"], rows))
    print("\nPer-file tools: their time summed over the changed files, one file after another, and the "
          "highest peak of any one file. The release also writes patch_2.zip, the store objects of the "
          "new files and the level's manifest, and signs.\n")
    if release:
        zt, zm = med(s["seconds"] for s in made["zstd -19 --long"]), med(s["peak"] for s in made["zstd -19 --long"])
        rt, rm = med(s["seconds"] for s in made[RELEASE]), med(s["peak"] for s in made[RELEASE])
        print(f"cvlctl release --key / zstd --patch-from -19 --long: time **{rt / zt:.2f}x**, peak memory "
              f"**{rm / zm:.2f}x** (goal: at most 1x each)\n")

    print("#### Applying the update\n")
    rows = []
    for name, samples in applied.items():
        phases = samples[0].get("phases")
        rows.append([name + ("" if phases else " (native)"), f"{med(s['seconds'] for s in samples):.1f}",
                     f"{med(s['peak'] for s in samples):.1f}",
                     " ".join(f"{k} {med(s['phases'][k] for s in samples):.1f}" for k in phases) if phases else "-",
                     " ".join(f"{s['seconds']:.1f}" for s in samples)])
    print(table(["side", "median s", "peak RSS MB", "launcher's phases s", "runs s"], rows))
    print("\nNative decoders: their time summed over the files they made deltas of, each result checked, and "
          "the highest peak of any one file. The launcher: from its start at level 1 to its end (the client "
          "launcher started), fetching patch_2.delta from the connector server on 127.0.0.1, building every "
          "changed file in staging, checking it, moving all into place; its peak is the VmHWM of its Wine process.\n")
    if LAUNCHER in applied:
        lt = med(s["seconds"] for s in applied[LAUNCHER])
        lm = med(s["peak"] for s in applied[LAUNCHER])
        xt = med(s["seconds"] for s in applied["xdelta3 -9"])
        print(f"launcher under Wine / xdelta3 -d natively: **{lt / xt:.2f}x**; the launcher's peak memory "
              f"**{lm:.1f} MB** (goal: under 40 MB)\n")
    if repaired:
        print("#### Repair of the whole client, nothing to fetch\n")
        rows = [[name, f"{med(s['seconds'] for s in samples):.1f}", f"{med(s['peak'] for s in samples):.1f}",
                 " ".join(f"{s['seconds']:.1f}" for s in samples)] for name, samples in repaired.items()]
        print(table(["side", "median s", "peak RSS MB", "runs s"], rows))
        rt = med(s["seconds"] for s in repaired[LAUNCHER_REPAIR])
        st = med(s["seconds"] for s in repaired["sha256sum (native)"])
        print(f"\n/REPAIR under Wine (start to end, the client launcher started) / sha256sum of every file "
              f"natively: **{rt / st:.2f}x** ({client / MB:.0f} MB in {len(files_of(v2))} files)\n")
    for reason in missing:
        print(f"Not measured: {reason}.\n")


def med(values):
    return statistics.median(list(values))


if __name__ == "__main__":
    main()
