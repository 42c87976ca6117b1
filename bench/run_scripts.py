#!/usr/bin/env python3
"""Scripts side by side with their Python twins (bench/scripts/).

Each script runs through tvrun and its twin through Python, each in a fresh
process. First every pair runs once and the two outputs must be the same
text (a pair that differs is reported and nothing is timed). Then the
rounds run interleaved (script, twin, script, twin, ...) and each side's
median time is taken: wall time, or with --cpu the CPU time (user and
system) of the process, which a loaded machine inflates less. The table
gives both medians, their ratio, the ratio of the work alone (each side's
median start-up, the empty pair's, taken off: the empty pair always runs)
and the target ratio; the head names the
commit, the machine and its load average before and after (the machine
may be shared). A script's folder NAME.data beside it (registered databases)
is copied into the data folder before every run of the script.

    bench/run_scripts.py [--tvrun PATH] [--python PATH] [--rounds N] [--cpu]
                         [--only NAME[,NAME...]] [--markdown]

Defaults: build/bin/tvrun beside this folder, /usr/bin/python3 (else the
interpreter running this file), 5 rounds. The exit status is 1 when an
output differs from its twin's or a program fails, else 0 (targets missed
are reported, not failed).
"""

import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SCRIPTS = os.path.join(HERE, "scripts")

# name, the script's tvrun options, the twin (a file of scripts/ or
# arguments of Python), the target ratio tvrun / Python, what the target
# compares with.
BENCHMARKS = [
    ("start-up (empty script)", "empty.tvnscr", [], ["-c", "pass"], 1.0, "python3 -c pass"),
    ("fib(25), recursive function", "fib.tvnscr", [], ["fib.py"], 2.0, "Python"),
    ("sum of 1/i^2, i = 1 ... 10^6, doubles", "inverse_squares.tvnscr", [], ["inverse_squares.py"], 2.0,
     "Python"),
    ("pi to 1,000 digits, Machin's series", "machin.tvnscr", ["--digits", "1010", "--output-digits", "1000"],
     ["machin.py"], 2.0, "Python"),
    ("10^5 additions, 100-digit extreme numbers", "extreme_additions.tvnscr", ["--output-digits", "200"],
     ["extreme_additions.py"], 2.0, "Python decimal"),
    ("3,000 rounds of 2 additions and 2 subtractions, 101,000-digit numbers", "decimal_sums.tvnscr",
     ["--digits", "120000", "--output-digits", "200000"], ["decimal_sums.py"], 3.0, "Python decimal"),
    ("internal table, 100,000 rows written, saved, read back", "table_rows.tvnscr", [], ["table_rows.py"], 3.0,
     "SQLite (sqlite3)"),
    ("tak(24, 16, 8), recursive function of three", "tak.tvnscr", [], ["tak.py"], 3.0, "Python"),
    ("3 x 10^5 rounds of text work", "texts.tvnscr", [], ["texts.py"], 4.0, "Python"),
    ("fib(25), tak(21, 14, 7) with locals, gcd and fib in loops", "locals_calls.tvnscr", [], ["locals_calls.py"], 3.0,
     "Python"),
]


def default_python():
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def run(cmd, env, cwd, cpu=False, processor=None):
    """(seconds, exit status, output, errors): wall seconds, or with cpu the
    process's user and system CPU seconds; with a processor, the process runs
    on that one alone."""
    start = time.perf_counter()
    pin = (lambda: os.sched_setaffinity(0, {processor})) if processor is not None else None
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        child = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=out, stderr=err, preexec_fn=pin)
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        seconds = usage.ru_utime + usage.ru_stime if cpu else elapsed
        return seconds, child.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


# The data folder a script starts from: its NAME.data folder copied in.
def prepare_data(script, data):
    source = os.path.join(SCRIPTS, os.path.splitext(script)[0] + ".data")
    if os.path.isdir(source):
        shutil.copytree(source, data, dirs_exist_ok=True)


def commit():
    try:
        out = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True)
        dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.strip()
        return out.stdout.decode().strip() + (" (with changes)" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def cpu_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tvrun", default=os.path.join(ROOT, "build", "bin", "tvrun"))
    parser.add_argument("--python", default=default_python())
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", default="", help="comma-separated script file names")
    parser.add_argument("--cpu", action="store_true", help="time the CPU use of each process, not wall time")
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    parser.add_argument("--pin", action="store_true",
                        help="run both sides of a round on one processor, the next round on the next one "
                             "(for single-threaded scripts on a machine whose processors differ in speed)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds needs a whole number from 1")
    if not os.access(args.tvrun, os.X_OK):
        parser.error("no tvrun at " + args.tvrun + " (build it, or name it with --tvrun)")

    chosen = [b for b in BENCHMARKS if not args.only or b[1] in args.only.split(",")]
    # The empty pair always runs: its medians are the start-up taken off
    # each side for the ratio of the work alone.
    if BENCHMARKS[0] not in chosen:
        chosen.insert(0, BENCHMARKS[0])
    work = tempfile.mkdtemp(prefix="tv-bench-")
    try:
        env = dict(os.environ)
        # Folders of the program's own: the seed options, no user settings.
        env["TERVALON_CONFIG_DIR"] = os.path.join(work, "config")
        env["TERVALON_DATA_DIR"] = os.path.join(work, "data")
        os.makedirs(env["TERVALON_CONFIG_DIR"])
        os.makedirs(env["TERVALON_DATA_DIR"])
        pyversion = subprocess.run([args.python, "--version"], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT).stdout.decode().strip()

        def commands(bench):
            _, script, options, twin, _, _ = bench
            tv = [args.tvrun] + options + [os.path.join(SCRIPTS, script)]
            py = [args.python] + [os.path.join(SCRIPTS, t) if t.endswith(".py") else t for t in twin]
            return tv, py

        # Every output checked against its twin's before anything is timed
        # (this also makes the program's settings files: later runs start as
        # a user's do).
        failed = False
        for bench in chosen:
            tv, py = commands(bench)
            prepare_data(bench[1], env["TERVALON_DATA_DIR"])
            _, tv_rc, tv_out, tv_err = run(tv, env, work)
            _, py_rc, py_out, py_err = run(py, env, work)
            if tv_rc != 0 or py_rc != 0:
                print("FAILED %s: tvrun exit %d, python exit %d\n%s%s" % (bench[0], tv_rc, py_rc, tv_err, py_err))
                failed = True
            elif tv_out.strip() != py_out.strip():
                print("DIFFERENT %s:\n  tvrun:  %s\n  python: %s" % (bench[0], tv_out.strip()[:200],
                                                                     py_out.strip()[:200]))
                failed = True
        if failed:
            return 1

        load_before = os.getloadavg()
        times = {b[1]: ([], []) for b in chosen}
        processors = sorted(os.sched_getaffinity(0))
        for round_number in range(args.rounds):
            processor = processors[round_number % len(processors)] if args.pin else None
            for bench in chosen:
                tv, py = commands(bench)
                prepare_data(bench[1], env["TERVALON_DATA_DIR"])
                t, rc, _, _ = run(tv, env, work, args.cpu, processor)
                if rc != 0:
                    print("FAILED %s: tvrun exit %d" % (bench[0], rc))
                    return 1
                times[bench[1]][0].append(t)
                t, rc, _, _ = run(py, env, work, args.cpu, processor)
                if rc != 0:
                    print("FAILED %s: python exit %d" % (bench[0], rc))
                    return 1
                times[bench[1]][1].append(t)
        load_after = os.getloadavg()

        head = [
            "commit %s; %s, %d logical processors; load average %.1f before, %.1f after" %
            (commit(), cpu_name(), os.cpu_count() or 0, load_before[0], load_after[0]),
            "tvrun %s; %s (%s); medians of %d interleaved rounds of %s, fresh processes, outputs checked%s" %
            (os.path.relpath(args.tvrun, ROOT), pyversion, args.python, args.rounds,
             "CPU time" if args.cpu else "wall time",
             "; both sides of a round on one processor, the rounds on processors in turn" if args.pin else ""),
        ]
        rows = []
        start_tv = statistics.median(times[BENCHMARKS[0][1]][0]) * 1000
        start_py = statistics.median(times[BENCHMARKS[0][1]][1]) * 1000
        for bench in chosen:
            name, _, _, _, target, versus = bench
            tv_ms = statistics.median(times[bench[1]][0]) * 1000
            py_ms = statistics.median(times[bench[1]][1]) * 1000
            ratio = tv_ms / py_ms if py_ms > 0 else float("inf")
            # The work alone: each side's start-up (the empty pair) taken off.
            work_ratio = "-"
            if bench is not BENCHMARKS[0] and py_ms - start_py > 0:
                work_ratio = "%.2f" % (max(tv_ms - start_tv, 0.0) / (py_ms - start_py))
            met = ratio < target if target == 1.0 else ratio <= target
            goal = ("below " if target == 1.0 else "within %gx of " % target) + versus
            rows.append((name, "%.0f" % tv_ms, "%.0f" % py_ms, "%.2f" % ratio, work_ratio, goal, "yes" if met else "no"))

        titles = ("script", "tvrun ms", "Python ms", "ratio", "work ratio", "target", "met")
        if args.markdown:
            for line in head:
                print(line + "  ")
            print()
            print("| " + " | ".join(titles) + " |")
            print("|---|---:|---:|---:|---:|---|---|")
            for row in rows:
                print("| " + " | ".join(row) + " |")
        else:
            for line in head:
                print(line)
            widths = [max(len(titles[i]), max(len(r[i]) for r in rows)) for i in range(len(titles))]
            print("  ".join(t.ljust(w) for t, w in zip(titles, widths)))
            for row in rows:
                print("  ".join(c.ljust(w) for c, w in zip(row, widths)))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
