#!/usr/bin/env python3
"""The launcher run by a player who may not write where it must, with the real
CVLauncher.exe under Wine as an ordinary Linux user (root writes everywhere), in a
Wine prefix of that user's own.

Wine has no elevation prompt: the "runas" start the launcher makes of itself starts it
again with the same rights, which is the road of an elevated copy that still cannot
write. The copies that ran are counted from the process list.

usage: e2e_privileges_test.py SCENARIO --run WINE-RUNNER --bin BIN --server CONNECTOR-SERVER --work DIR
"""
import os
import pwd
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cvltest  # noqa: E402
import e2e_test as e2e  # noqa: E402

PLAYER = "cvl-player"  # made by scripts/setup
ERROR_CANCELLED = "1223"
RUNNER = """#!/bin/bash
# Wine as the player, in the player's prefix.
exec runuser -u {user} -- env -i HOME={home} USER={user} PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \\
  WINEPREFIX={prefix} WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' \\
  CVL_TEST_ELEVATION_ERROR="${{CVL_TEST_ELEVATION_ERROR:-}}" {command} "$@"
"""


class PlayerWine:
    """The player's Wine: a prefix in the player's home, made once, and a wineserver of
    its own for the scenario."""

    def __init__(self, work):
        entry = pwd.getpwnam(PLAYER)
        self.uid, self.gid, home = entry.pw_uid, entry.pw_gid, entry.pw_dir
        self.prefix = os.path.join(home, "cvl-wineprefix")
        self.wine = os.path.join(work, "player-wine.sh")
        self.server = os.path.join(work, "player-wineserver.sh")
        for path, command in ((self.wine, "wine"), (self.server, "wineserver")):
            with open(path, "w") as f:
                f.write(RUNNER.format(user=PLAYER, home=home, prefix=self.prefix, command=command))
            os.chmod(path, 0o755)

    def quiet(self, *command, timeout=300):
        return subprocess.run(list(command), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout).returncode

    def start(self):
        ready = os.path.join(self.prefix, ".cvl-ready")
        if not os.path.exists(ready):
            self.quiet(self.wine, "wineboot", "-i")
            for key, name, kind, value in (("HKCU\\Software\\Wine\\WineDbg", "ShowCrashDialog", "REG_DWORD", "0"),
                                           ("HKCU\\Software\\Wine\\X11 Driver", "Managed", "REG_SZ", "N")):
                self.quiet(self.wine, "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f")
            self.quiet(self.server, "-w")
            open(ready, "w").close()
        # One server for the scenario, warmed up with its output discarded (Wine's
        # services would otherwise hold a captured output open).
        subprocess.Popen([self.server, "-p60"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).wait(timeout=60)
        self.quiet(self.wine, "cmd", "/c", "exit")

    def stop(self):
        self.quiet(self.server, "-k", timeout=60)

    def give(self, path):
        """The path and everything below it belong to the player."""
        for root, folders, files in os.walk(path):
            for name in [root] + [os.path.join(root, n) for n in folders + files]:
                os.chown(name, self.uid, self.gid)


class LauncherCopies:
    """Every CVLauncher.exe process of the player seen while it runs: pid -> command."""

    def __init__(self):
        self.seen = {}
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while self.running:
            listing = subprocess.run(["ps", "-u", PLAYER, "-o", "pid=,args="], capture_output=True, text=True).stdout
            for line in listing.splitlines():
                pid, _, args = line.strip().partition(" ")
                if "CVLauncher.exe" in args:
                    self.seen.setdefault(pid, args)
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join(timeout=5)
        return self.seen


def lay_out(h, player, client_writable, launcher_writable):
    """The server's patch 1; a client folder with the client launcher and its profile
    already in it, as an earlier start left them."""
    h.start_server(patch_version=1)
    h.serve("/connector/patches/patch_1.zip", {"patch_1.txt": "patch 1"})
    shutil.copy(os.path.join(h.bin, "..", "payloads", "Proc.exe"), h.client)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "Proc.exe.le.config"),
                h.client)
    with open(os.path.join(h.client, "old.txt"), "w") as f:
        f.write("old")
    with open(os.path.join(h.client, "Proc.log"), "w") as f:
        pass
    os.chmod(os.path.join(h.client, "Proc.log"), 0o666)  # the stand-in's record of its starts
    config = h.write_config({"PatchVersion": "0"})
    if client_writable:
        player.give(h.client)
    if launcher_writable:
        player.give(h.launcher_dir)
    return config


def cannot_write(h, player, client_writable=False, launcher_writable=True, env=None):
    """Runs the launcher where the player may not write; the prompt, and the copies seen."""
    config = lay_out(h, player, client_writable, launcher_writable)
    before = sorted(os.listdir(h.client))
    copies = LauncherCopies()
    try:
        h.start_launcher(env=env)
        # Asked of the window, whichever copy shows it: the first may have ended already.
        cvltest.wait_for(lambda: h.note_text() == e2e.UPDATE_FAILED, "the Update prompt", deadline=120, interval=0.2)
    finally:
        seen = copies.stop()
    h.equal(h.dialogs(), "", "no error box")
    h.equal(h.requests(), [], "nothing asked of the server, nothing fetched")
    h.equal(sorted(os.listdir(h.client)), before, "the client folder as it was")
    with open(h.config_path(), "rb") as f:
        h.equal(f.read(), config, "the configuration as it was")
    return seen


def scenario_client_folder_not_writable(h, player):
    """The client folder is not the player's: the launcher starts itself once more with the
    rights to write (here the same rights), that copy still cannot write: the Update
    prompt, the reason logged, nothing written; Yes starts the client launcher as it is."""
    seen = cannot_write(h, player)
    h.equal(len(seen), 2, "two copies ran (the first, then the one it started): %r" % seen)
    h.equal(sum("/SUCCESSOR" in args for args in seen.values()), 1, "the second with the successor switch: %r" % seen)
    lines = h.log_lines()
    h.equal(len(lines), 1, "one log line, the second copy's: %r" % lines)
    if lines:
        h.check(lines[0].startswith("The launcher cannot write where it must: %s\\: " % h.win_client), lines[0])
    h.click("Yes")
    h.wait_no_window(timeout=30)
    h.equal(len(h.client_starts()), 1, "the client launcher started as it is")
    h.check(any(line.startswith("The client launcher starts with its profile as it was: ") for line in h.log_lines()),
            "the kept profile logged: %r" % h.log_lines())


def scenario_elevation_refused(h, player):
    """The player answers No to the elevation prompt: no second copy, the Update prompt,
    and the log says why."""
    seen = cannot_write(h, player, env={"CVL_TEST_ELEVATION_ERROR": ERROR_CANCELLED})
    h.equal(len(seen), 1, "one copy ran: %r" % seen)
    lines = h.log_lines()
    h.equal(len(lines), 1, "one log line: %r" % lines)
    if lines:
        h.check("(starting with the rights to write: the player did not allow it)" in lines[0], lines[0])
    h.click("No")
    h.wait_no_window(timeout=30)
    h.equal(h.client_starts(timeout=1), [], "nothing launched")


def scenario_launcher_folder_not_writable(h, player):
    """The launcher's own folder is not the player's (its configuration and log): the same
    road, and a log that cannot be written is no error box."""
    seen = cannot_write(h, player, client_writable=True, launcher_writable=False)
    h.equal(len(seen), 2, "two copies ran: %r" % seen)
    h.equal(h.log_lines(), [], "no log where the player may not write")
    h.click("No")
    h.wait_no_window(timeout=30)


def prepare(args):
    """The player's Wine, started, in place of the build's."""
    if os.geteuid() != 0:
        sys.exit("running Wine as the player %s takes root (runuser)" % PLAYER)
    try:
        pwd.getpwnam(PLAYER)
    except KeyError:
        sys.exit("no user %s: scripts/setup adds it" % PLAYER)
    player = PlayerWine(args.work)
    player.start()
    os.environ["CVL_WINEPREFIX"] = player.prefix
    args.run = [player.wine]
    return player


if __name__ == "__main__":
    e2e.SCENARIO_MODULE = sys.modules[__name__]
    sys.exit(e2e.main(prepare))
