#!/usr/bin/python3
"""Memory per script line: a long script of small statements, and its Python twin.

Usage: bench/memory_per_line.py [--tvrun PATH] [--python PATH] [--lines N] [--runs R]

The script is "x = 0;", N lines "x = x + 1;" (default 1,000,000) and
"print(x);"; its twin is the same program in Python (one statement per
line). Each runs in a fresh process; the figure is the peak resident size
(GNU time's %M of its child) above that of an empty script or program run
the same way, divided by N: the bytes a loaded line costs, with everything
the loading left behind. Both outputs must be N (nothing is reported
otherwise). Medians of R runs (default 3).

Shorter scripts of one kind of line each (";", "x;", "x = x + 1;" and
the keyword lines "if (x < 0) x = 1;", "while (x < 10) x = x + 1;",
"for (i = 0; i < 3; i++) x = x + i;" and "} else {" at 100,000 lines)
are measured as well, to show what a statement, a formula, an operator
line and a keyword statement cost, and two scripts of one long line (the N/10
statements "x = x + 1;" on one line, and one formula of N/10 terms
"+ 1"), in bytes per byte of their text.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIME = "/usr/bin/time"

# (name, the line repeated, whether the script prints the count, the lines
# around the repeated ones)
KINDS = [
    (";", ";\n", False, ""),
    ("x;", "x;\n", False, ""),
    ("x = x + 1;", "x = x + 1;\n", True, ""),
    ("if (x < 0) x = 1;", "if (x < 0) x = 1;\n", False, ""),
    ("while (x < 10) x = x + 1;", "while (x < 10) x = x + 1;\n", False, ""),
    ("for (i = 0; i < 3; i++) x = x + i;", "for (i = 0; i < 3; i++) x = x + i;\n", False, ""),
    ("} else {", "} else {\n", False, "if (x) {\n|}\n"),
]


def peak_kb(cmd, env, cwd):
    """Peak resident size of cmd in KiB and its standard output."""
    done = subprocess.run([TIME, "-f", "%M"] + cmd, env=env, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit("FAILED (exit %d): %s\n%s" % (done.returncode, " ".join(cmd), done.stderr.decode()[-2000:]))
    # GNU time's line is the last of standard error.
    return int(done.stderr.decode().strip().splitlines()[-1]), done.stdout.decode().strip()


def median_peak(cmd, env, cwd, runs, expected):
    peaks = []
    for _ in range(runs):
        kb, out = peak_kb(cmd, env, cwd)
        if expected is not None and out != expected:
            sys.exit("WRONG output of %s: %r, not %r" % (" ".join(cmd), out[:200], expected))
        peaks.append(kb)
    return statistics.median(peaks)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tvrun", default=os.path.join(ROOT, "build", "bin", "tvrun"))
    parser.add_argument("--python", default="/usr/bin/python3" if os.path.exists("/usr/bin/python3")
                        else sys.executable)
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if args.lines < 1 or args.runs < 1:
        parser.error("--lines and --runs need whole numbers from 1")
    if not os.access(args.tvrun, os.X_OK):
        parser.error("no tvrun at " + args.tvrun + " (build it, or name it with --tvrun)")
    if not os.access(TIME, os.X_OK):
        parser.error("GNU time (" + TIME + ") is needed")

    work = tempfile.mkdtemp(prefix="tv-lines-")
    env = dict(os.environ)
    env["TERVALON_CONFIG_DIR"] = os.path.join(work, "config")
    env["TERVALON_DATA_DIR"] = os.path.join(work, "data")
    os.makedirs(env["TERVALON_CONFIG_DIR"])
    os.makedirs(env["TERVALON_DATA_DIR"])

    n = args.lines
    empty_tv = os.path.join(work, "empty.tvnscr")
    empty_py = os.path.join(work, "empty.py")
    lines_tv = os.path.join(work, "lines.tvnscr")
    lines_py = os.path.join(work, "lines.py")
    write(empty_tv, "")
    write(empty_py, "")
    write(lines_tv, "x = 0;\n" + "x = x + 1;\n" * n + "print(x);\n")
    write(lines_py, "x = 0\n" + "x = x + 1\n" * n + "print(x)\n")

    # The first run makes the program's settings files: it is not counted.
    peak_kb([args.tvrun, empty_tv], env, work)
    base_tv = median_peak([args.tvrun, empty_tv], env, work, args.runs, None)
    base_py = median_peak([args.python, empty_py], env, work, args.runs, None)
    tv = median_peak([args.tvrun, lines_tv], env, work, args.runs, str(n))
    py = median_peak([args.python, lines_py], env, work, args.runs, str(n))

    print("lines: %d, runs: %d (medians), load average %.1f" % (n, args.runs, os.getloadavg()[0]))
    print("| program | empty, MB | script, MB | bytes per line |")
    print("|---|---:|---:|---:|")
    print("| tvrun | %.0f | %.0f | %.0f |" % (base_tv / 1024, tv / 1024, (tv - base_tv) * 1024 / n))
    print("| Python | %.0f | %.0f | %.0f |" % (base_py / 1024, py / 1024, (py - base_py) * 1024 / n))

    short = max(1, n // 10)
    print("\ntvrun, %d lines of one kind:" % short)
    print("| line | bytes per line |")
    print("|---|---:|")
    for name, line, prints, around in KINDS:
        path = os.path.join(work, "kind.tvnscr")
        head, _, tail = around.partition("|")
        write(path, "x = 0;\n" + head + line * short + tail + ("print(x);\n" if prints else ""))
        kb = median_peak([args.tvrun, path], env, work, args.runs, str(short) if prints else None)
        print("| `%s` | %.0f |" % (name, (kb - base_tv) * 1024 / short))

    print("\ntvrun, one long line:")
    print("| line | MB of text | bytes per byte |")
    print("|---|---:|---:|")
    long_lines = [
        ("%d statements `x = x + 1;`" % short, "x = 0; " + "x = x + 1; " * short + "\nprint(x);\n"),
        ("one formula of %d terms `+ 1`" % short, "x = 0" + " + 1" * short + ";\nprint(x);\n"),
    ]
    for name, text in long_lines:
        path = os.path.join(work, "long.tvnscr")
        write(path, text)
        kb = median_peak([args.tvrun, path], env, work, args.runs, str(short))
        print("| %s | %.1f | %.1f |" % (name, len(text) / 1e6, (kb - base_tv) * 1024 / len(text)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
