#!/usr/bin/env python3
"""The launcher on a machine as players have it, with the real CVLauncher.exe under Wine:
files held open by other programs, a second copy started beside a run, installers that
ask for administrator rights, a client launcher that cannot be started.

usage: e2e_machine_test.py SCENARIO --run WINE-RUNNER --bin BIN --server CONNECTOR-SERVER --work DIR
"""
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unpack"))
import cvltest  # noqa: E402
import e2e_test as e2e  # noqa: E402
import kill_points  # noqa: E402
from e2e_harness import MAIN_CLASS, PRE, WEBVIEW_KEY, installer_bytes, installs, serve_prerequisites  # noqa: E402

PATCH = "/connector/patches/patch_1.zip"
OLD = {"data/held.bin": b"old held", "keep.txt": b"kept"}
NEW = {"data/held.bin": b"new held", "data/other.txt": b"other", "patch_1.txt": b"patch 1"}
ERROR_CANCELLED = "1223"


def serve_patch_one(h, members=NEW):
    h.start_server(patch_version=1)
    h.serve(PATCH, members)
    h.write_config({"PatchVersion": "0"})


def client_files(h):
    return kill_points.files_below(h.client, skip={"Proc.exe", "Proc.exe.le.config", "Proc.log"})


def unpack_failures(h):
    return [line for line in h.log_lines() if line.startswith("Cannot unpack ")]


def scenario_file_held_briefly(h):
    """A client file held open by another program while the patch moves into place, let
    go a moment later: the move waits for it, the patch is applied whole."""
    serve_patch_one(h)
    cvltest.write_tree(h.client, OLD)
    holder = h.hold(os.path.join(h.client, "data", "held.bin"))
    h.start_launcher()
    cvltest.wait_for(lambda: kill_points.staging_phase(h.client) == "moving", "the move into place",
                     deadline=90, interval=0.02)
    time.sleep(0.5)  # held a moment longer: the move waits on it
    holder.release()
    h.wait_end()
    h.equal(client_files(h), dict(OLD, **NEW), "the patch applied whole")
    h.check("PatchVersion=1" in h.config(), "level 1 written: %r" % h.config())
    h.equal(h.dialogs(), "", "no error box")
    h.equal(len(h.client_starts()), 1, "client launcher started")


def scenario_file_held_throughout(h):
    """A client file held the whole time: each attempt's unpack is undone after waiting a
    few seconds, the archive is not fetched again for it, then the Update prompt; the
    folder and the level as they were. Let go, the next start applies the patch."""
    serve_patch_one(h)
    cvltest.write_tree(h.client, OLD)
    holder = h.hold(os.path.join(h.client, "data", "held.bin"))
    h.start_launcher()
    h.watch(lambda t: t == e2e.UPDATE_FAILED, timeout=150)
    failures = unpack_failures(h)
    h.equal(len(failures), 5, "five unpacks logged as failed: %r" % h.log_lines())
    h.check(all("Sharing violation" in f or "Access denied" in f for f in failures), "the reason logged: %r" % failures)
    h.equal(h.requests().count(PATCH), 1, "the archive fetched once")
    h.equal(client_files(h), OLD, "the client folder as it was")
    h.equal(kill_points.staging_folders(h.client), [], "no staging folder")
    h.check(not os.path.exists(os.path.join(h.client, "patch_1.zip")), "no archive left")
    h.check("PatchVersion=0" in h.config(), "level unchanged: %r" % h.config())
    h.equal(h.dialogs(), "", "no error box")
    h.click("No")
    h.wait_end(timeout=20)
    holder.release()

    h.start_launcher()
    h.wait_end()
    h.equal(client_files(h), dict(OLD, **NEW), "applied by the next start")
    h.check("PatchVersion=1" in h.config(), "level 1 written: %r" % h.config())


def large_patch(h):
    members = {"data/f%04d.bin" % n: random.Random(n).randbytes(12 * 1024) for n in range(3000)}
    serve_patch_one(h, members)
    cvltest.write_tree(h.client, {"old.txt": b"old"})
    return dict(members, **{"old.txt": b"old"})


def scenario_second_copy_during_unpack(h):
    """A second copy started with /AUTOLAUNCH while the first unpacks a large patch ends at
    once and touches nothing: the first's patch is applied whole."""
    whole = large_patch(h)
    h.start_launcher()
    cvltest.wait_for(lambda: kill_points.staging_phase(h.client) == "staging", "the staging of the patch",
                     deadline=90, interval=0.02)
    second = h.launch("/AUTOLAUNCH")
    try:
        second.wait(timeout=60)
    except Exception:
        second.kill()
        raise
    h.equal(second.returncode, 0, "the second copy's exit code")
    h.check(h.process.poll() is None or kill_points.staging_folders(h.client) == [],
            "the first copy still at work when the second ended")
    h.wait_end()
    h.equal(client_files(h), whole, "the first copy's patch applied whole")
    h.equal(kill_points.staging_folders(h.client), [], "no staging folder")
    h.equal(h.dialogs(), "", "no error box")
    h.equal(len(h.client_starts(count=2, timeout=3)), 1, "one client launcher started")
    h.check("PatchVersion=1" in h.config(), "level 1 written: %r" % h.config())


def scenario_two_quick_starts(h):
    """Two copies started at the same moment, before either has a window: one runs, the
    other ends without a word."""
    serve_patch_one(h)
    h.start_launcher()
    other = h.launch()
    other.wait(timeout=60)
    h.wait_end()
    h.equal(other.returncode, 0, "the other copy's exit code")
    h.equal(h.requests().count("/outgame/info"), 1, "one run asked the server")
    h.equal(len(h.client_starts(count=2, timeout=3)), 1, "one client launcher started")


def prerequisites(h):
    h.reg_add(WEBVIEW_KEY, "pv", "1.0")
    h.start_server(patch_version=0)
    serve_prerequisites(h, installer_bytes(h), webview=False)
    h.write_config({"PatchVersion": "0"}, pre=PRE)


def scenario_installer_needs_elevation(h):
    """Installers that ask for administrator rights start through the elevation prompt and
    are waited for: installed, [Pre] erased, the client started."""
    prerequisites(h)
    h.start_launcher(env={"CVL_TEST_CREATE_PROCESS_ERROR": "740"})
    h.wait_end()
    h.equal(installs(h), ["vc2012.exe /silent /install", "vc2022.exe /silent /install"], "installers run")
    h.check("[Pre]" not in h.config(), "[Pre] erased: %r" % h.config())
    h.equal(len(h.client_starts()), 1, "client launcher started")


def scenario_installer_elevation_refused(h):
    """The player refuses the installers' elevation: the Prerequisites prompt, [Pre] kept
    for the next start, the reason logged; no error box."""
    prerequisites(h)
    h.start_launcher(env={"CVL_TEST_CREATE_PROCESS_ERROR": "740", "CVL_TEST_ELEVATION_ERROR": ERROR_CANCELLED})
    h.watch(lambda t: t == e2e.PREREQ_FAILED)
    h.equal(installs(h), [], "nothing installed")
    logged = [line for line in h.log_lines() if line.startswith("The installer could not be started: ")]
    h.equal(len(logged), 2, "both refusals logged: %r" % h.log_lines())
    h.check("[Pre]" in h.config(), "[Pre] kept: %r" % h.config())
    h.equal(h.dialogs(), "", "no error box")
    h.click("No")
    h.wait_end(timeout=20)


def scenario_client_cannot_start(h):
    """A client launcher that cannot be started (a damaged file): logged, the Update
    prompt instead of a silent end; No closes."""
    h.start_server()
    h.write_config({"InstallClient": "1"})
    with open(os.path.join(h.client, "Proc.exe"), "wb") as f:
        f.write(b"MZ damaged")
    h.start_launcher()
    h.watch(lambda t: t == e2e.UPDATE_FAILED)
    logged = [line for line in h.log_lines() if line.startswith("The client launcher could not be started: ")]
    h.equal(len(logged), 1, "the failure logged: %r" % h.log_lines())
    h.equal(h.dialogs(), "", "no error box")
    h.click("No")
    h.wait_end(timeout=20)
    h.equal(h.process.returncode, 0, "exit code")


if __name__ == "__main__":
    e2e.SCENARIO_MODULE = sys.modules[__name__]
    sys.exit(e2e.main())
