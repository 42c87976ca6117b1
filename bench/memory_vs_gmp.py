#!/usr/bin/python3
"""Peak memory of a script against GMP's for the same numbers and their text.

Usage: bench/memory_vs_gmp.py [build-dir] [runs]

Each case runs as a script through tvrun and as bench_gmp_memory (GMP
alone: the number and its decimal text); the figure is the process's peak
resident size (GNU time's reading of its child) above that of an empty run
of the same program, the median of the runs. The scripts print their
result (a number that long is shown in its short form).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
TVRUN = os.path.join(BUILD, "bin", "tvrun")
GMP = os.path.join(BUILD, "bin", "bench_gmp_memory")

CASES = [
    ("factorial(100000)", "f = factorial(100000);\nprint(f);\n", ["factorial", "100000"]),
    ("1,000,000-digit product",
     "a = toextnumber(7) ^ 591610;\nb = toextnumber(3) ^ 1048090;\np = a * b;\nprint(p);\n",
     ["product", "1000000"]),
]


def measured(command, env=None):
    """Peak resident size of one run of command, in KB, as GNU time reads it
    for its child (the small time process forks it, so the child starts
    small)."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, env=env, capture_output=True, text=True,
                         check=True)
    return int(out.stderr.strip().splitlines()[-1])


def ours(text, work):
    folder = tempfile.mkdtemp(dir=work)
    os.makedirs(os.path.join(folder, "data"))
    os.makedirs(os.path.join(folder, "config"))
    path = os.path.join(folder, "case.tvnscr")
    open(path, "w").write(text)
    env = dict(os.environ, TERVALON_DATA_DIR=os.path.join(folder, "data"),
               TERVALON_CONFIG_DIR=os.path.join(folder, "config"))
    kb = measured([TVRUN, "--timeout", "600", path], env)
    shutil.rmtree(folder)
    return kb


def main():
    work = tempfile.mkdtemp()
    base_ours = statistics.median(ours("x = 1;\n", work) for _ in range(RUNS))
    base_gmp = statistics.median(measured([GMP, "empty"]) for _ in range(RUNS))
    print("empty runs: tvrun %.1f MB, GMP %.1f MB (subtracted below)" % (base_ours / 1024, base_gmp / 1024))
    print("%-26s %12s %12s %8s" % ("case", "ours MB", "GMP MB", "ratio"))
    for name, text, gmp_args in CASES:
        o = statistics.median(ours(text, work) for _ in range(RUNS)) - base_ours
        g = statistics.median(measured([GMP] + gmp_args) for _ in range(RUNS)) - base_gmp
        print("%-26s %12.1f %12.1f %8.1f" % (name, o / 1024, g / 1024, o / g if g > 0 else float("inf")))
        sys.stdout.flush()
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
