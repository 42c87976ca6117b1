#!/usr/bin/env python3
"""Time from starting the desktop program to its main window being painted.

The program runs with TERVALON_STARTUP_PROBE set: at the first paint of its
main window it prints how long after the start of main that came and ends
at once. Each round is a fresh process; the wall time is taken from the
start of the process to its end (the paint), and the figure it printed
gives the part after main (the rest is the system loader and static set-up).
A first run, not timed, makes the program's settings files, so the timed
runs start as a user's do.

    bench/window_startup.py [--program PATH] [--platform offscreen|xcb] [--rounds N]

Defaults: build/bin/tervalon beside this folder, the offscreen platform
(xcb needs a display), 5 rounds. Exit status 1 when the program did not
report a painted window.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TARGET_MS = 1000.0
# A start that takes longer than this has hung (a dialog waiting for an answer).
TIMEOUT_S = 60


def run_once(program, env):
    start = time.perf_counter()
    try:
        done = subprocess.run([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return None, None, "no window within %d s" % TIMEOUT_S
    wall = (time.perf_counter() - start) * 1000
    text = done.stderr.decode("utf-8", "replace")
    found = re.search(r"main window painted ([0-9.]+) ms after main", text)
    if done.returncode != 0 or not found:
        return None, None, "exit %d: %s" % (done.returncode, text.strip()[-400:])
    return wall, float(found.group(1)), ""


def commit():
    try:
        out = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True)
        return out.stdout.decode().strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "bin", "tervalon"))
    parser.add_argument("--platform", default="offscreen")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds needs a whole number from 1")
    if not os.access(args.program, os.X_OK):
        parser.error("no program at " + args.program + " (build it, or name it with --program)")
    work = tempfile.mkdtemp(prefix="tv-window-bench-")
    try:
        env = dict(os.environ)
        env["TERVALON_STARTUP_PROBE"] = "1"
        env["QT_QPA_PLATFORM"] = args.platform
        env["TERVALON_CONFIG_DIR"] = os.path.join(work, "config")
        env["TERVALON_DATA_DIR"] = os.path.join(work, "data")
        env.setdefault("XDG_RUNTIME_DIR", work)
        os.makedirs(env["TERVALON_CONFIG_DIR"])
        os.makedirs(env["TERVALON_DATA_DIR"])
        _, _, error = run_once(args.program, env)
        if error:
            print("FAILED first run: " + error)
            return 1
        load_before = os.getloadavg()
        walls, mains = [], []
        for _ in range(args.rounds):
            wall, after_main, error = run_once(args.program, env)
            if error:
                print("FAILED: " + error)
                return 1
            walls.append(wall)
            mains.append(after_main)
        load_after = os.getloadavg()
        wall = statistics.median(walls)
        print("commit %s; platform %s; %d logical processors; load average %.1f before, %.1f after" %
              (commit(), args.platform, os.cpu_count() or 0, load_before[0], load_after[0]))
        print("main window painted: median %.0f ms from the start of the process (%.0f ms of it after main); "
              "medians of %d; target under %.0f ms: %s" %
              (wall, statistics.median(mains), args.rounds, TARGET_MS, "met" if wall < TARGET_MS else "not met"))
        print("rounds (ms): " + ", ".join("%.0f" % w for w in walls))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
