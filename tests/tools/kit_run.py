"""The kit run as the tool tests run it, and the failures they gather."""
import os
import subprocess


class Failures(list):
    def check(self, condition, what):
        if not condition:
            self.append(what)
        return condition


class Kit:
    """cvlctl (possibly behind a runner): each run gives its status, output and errors."""

    def __init__(self, cmd):
        self.cmd = cmd

    def run(self, *args, env=None):
        done = subprocess.run(self.cmd + list(args), capture_output=True, timeout=600, stdin=subprocess.DEVNULL,
                              env=dict(os.environ, **(env or {})))
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
