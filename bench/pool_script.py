#!/usr/bin/python3
"""The pooled summall and multiall through a script: 1 thread against 2, 4
and 8 threads of the same method, each configuration its own tvrun process
with its own options file (the pool on for functions, FuncThreads N, a pool
of 8 threads), rounds interleaved, medians.

Usage: bench/pool_script.py [build-dir] [rounds]

Each run builds its values first, then times the call inside the script
with gettimems (start-up and the values' construction are not timed); the
first call of a run touches fresh memory and is left out, the median of
the others is the run's figure, and the median over the rounds the cell's.
Every run's results must agree with the one-thread run's (the script prints
a check value: the sum's and the product's last digits through %).
The machine's load average is printed before and after: the pool takes
only processors that are idle when a reduction starts.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
TVRUN = os.path.join(BUILD, "bin", "tvrun")
THREADS = [1, 2, 4, 8]
CALLS = 6  # calls per run; the first is left out

# (name, built-in, values, power giving the values' size)
CASES = [
    ("summall 32 x 150,000 digits", "summall", "toextnumber(3) ^ 314000"),
    ("multiall 32 x 15,000 digits", "multiall", "toextnumber(7) ^ 17750"),
]


def script(builtin, seed):
    lines = [f"a = {seed};"]
    lines += [f"v{k} = a + {k};" for k in range(1, 33)]
    args = ", ".join(f"v{k}" for k in range(1, 33))
    lines += [f"for (r = 0; r < {CALLS}; r = r + 1) {{",
              "  t0 = gettimems();",
              f"  s = {builtin}({args});",
              "  t1 = gettimems();",
              '  print("ms ", t1 - t0);',
              "}",
              'print("check ", s % 1000000007);']
    return "\n".join(lines) + "\n"


def options(threads, folder):
    text = open(os.path.join(ROOT, "data", "options.xml"), encoding="utf-8").read()
    for key, value in (("UsingThreads", 1), ("IsFuncThreads", 1), ("FuncThreads", threads), ("AllThreadsCount", 8)):
        text = re.sub(r'id="%s" text="[^"]*"' % key, 'id="%s" text="%d"' % (key, value), text)
    os.makedirs(os.path.join(folder, "data"))
    os.makedirs(os.path.join(folder, "config"))
    open(os.path.join(folder, "data", "options.xml"), "w", encoding="utf-8").write(text)


def run(path, threads, work):
    folder = tempfile.mkdtemp(dir=work)
    options(threads, folder)
    env = dict(os.environ, TERVALON_DATA_DIR=os.path.join(folder, "data"),
               TERVALON_CONFIG_DIR=os.path.join(folder, "config"))
    out = subprocess.run([TVRUN, "--timeout", "600", path], env=env, capture_output=True, text=True, check=True).stdout
    shutil.rmtree(folder)
    times = [int(m) for m in re.findall(r"^ms (\d+)", out, re.M)]
    check = re.search(r"^check (.*)$", out, re.M).group(1)
    return statistics.median(times[1:]), check


def load():
    return open("/proc/loadavg").read().strip()


def main():
    work = tempfile.mkdtemp()
    print("load average (1, 5, 15 min, runnable/threads):", load())
    print("%-30s" % "case" + "".join("%22s" % ("%d thread%s ms (x)" % (t, "" if t == 1 else "s")) for t in THREADS))
    failed = False
    for name, builtin, seed in CASES:
        path = os.path.join(work, builtin + ".tvnscr")
        open(path, "w").write(script(builtin, seed))
        samples = {t: [] for t in THREADS}
        checks = set()
        for _ in range(ROUNDS):
            for t in THREADS:
                ms, check = run(path, t, work)
                samples[t].append(ms)
                checks.add(check)
        if len(checks) != 1:
            print("%-30s WRONG: the results differ (%s)" % (name, ", ".join(sorted(checks))))
            failed = True
            continue
        one = statistics.median(samples[1])
        cells = []
        for t in THREADS:
            m = statistics.median(samples[t])
            cells.append("%22s" % ("%.1f (%.2fx)" % (m, one / m if m else float("inf"))))
        print("%-30s" % name + "".join(cells))
        sys.stdout.flush()
    print("load average (1, 5, 15 min, runnable/threads):", load())
    shutil.rmtree(work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
