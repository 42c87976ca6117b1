#!/usr/bin/env python3
"""Instructions of ++, --, += and -= of whole numbers, by callgrind, in two
builds side by side.

Each operation runs N times in a loop of a script, on every path a step of a
whole number takes: in the main script on an int (the statement's number
program) and on a long long (the numeric values' own step), and in a script
function on an int (the plain call path) and on an unsigned value from
strpos (the general call path, which the plain path leaves to it). The same
loop without the operation runs too; an operation's figure is the
instructions of its script less those of the empty loop, divided by N
(callgrind's count of the whole tvrun process; start-up and the loop cancel
out). Every script prints its final value first, and that value must be the
one Python's integers give (and the same in both builds) before anything is
counted.

Where a name lies in memory changes what looking it up costs (the C
library's string comparison takes a slower way for a name near the end of a
page), and any change to the program can move the names. So every script
runs with a text of PADS different lengths made first (which moves what is
made after it), and an operation's figure is the median over them.

    bench/int_steps_callgrind.py --old OLD/tvrun [--new build/bin/tvrun] [--steps N]

Prints a table: path, operation, instructions per operation in each build,
and the change in per cent. The exit status is 1 when a result is wrong or
a run fails.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The operations: statement, change of the value per pass.
OPERATIONS = [("++", "x++;", 1), ("--", "x--;", -1), ("+= 3", "x += 3;", 3), ("-= 2", "x -= 2;", -2)]

# The paths: name, the script around a loop body (BODY) of N passes (STEPS),
# and the value it starts from (the unsigned one far enough from 0 that no
# step leaves the whole numbers: 4^8 from strpos's unsigned 4).
PATHS = [
    ("main script, int", "x = 5;\nfor (i = 0; i < STEPS; i++) { BODY }\nprint(x);\n", 5),
    ("main script, long long", "x = 2147483647 + 6;\nfor (i = 0; i < STEPS; i++) { BODY }\nprint(x);\n",
     2147483647 + 6),
    ("function, int (plain call path)",
     "function run(number n) { x = 5; i = 0; while (i < n) { BODY i++; } return x; }\nprint(run(STEPS));\n", 5),
    ("function, unsigned (general call path)",
     "function run(number n, number x) { i = 0; while (i < n) { BODY i++; } return x; }\n"
     "u4 = strpos(\"abcdefghij\", \"e\", 0);\nu = (u4 * u4) * (u4 * u4) * (u4 * u4) * (u4 * u4);\n"
     "print(run(STEPS, u));\n", 65536),
]


def instructions(tvrun, work, name, text):
    """Instructions callgrind counts on the thread that runs the script while
    it runs it (ExecuteScript: the run entry on the worker; the other
    threads, whose idle work follows the wall clock, are left out), and the
    run's output."""
    script = os.path.join(work, name + ".tvnscr")
    out = os.path.join(work, name + ".callgrind")
    with open(script, "w") as f:
        f.write(text)
    for old in os.listdir(work):
        if old.startswith(name + ".callgrind"):
            os.remove(os.path.join(work, old))
    env = dict(os.environ, TERVALON_CONFIG_DIR=os.path.join(work, "config"),
               TERVALON_DATA_DIR=os.path.join(work, "data"))
    run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--separate-threads=yes",
                          "--collect-atstart=no", "--toggle-collect=ExecuteScript(*", tvrun, script],
                         capture_output=True, text=True, env=env)
    if run.returncode != 0:
        raise RuntimeError("%s failed: %s" % (name, run.stderr[-2000:]))
    most = 0
    for f in os.listdir(work):
        if f.startswith(name + ".callgrind"):
            found = re.search(r"^(?:summary|totals):\s*(\d+)", open(os.path.join(work, f)).read(), re.M)
            if found:
                most = max(most, int(found.group(1)))
    return most, run.stdout.strip()


# Lengths of the text made before everything else.
PADS = [1, 21, 41, 61, 81]


def measure(tvrun, steps, work):
    """{(path, operation): instructions per operation}; raises on a wrong value."""
    figures = {}
    for path, template, start in PATHS:
        per_pad = {op: [] for op, _, _ in OPERATIONS}
        for pad in PADS:
            text = 'pad = "%s";\n' % ("p" * pad) + template.replace("STEPS", str(steps))
            empty, shown = instructions(tvrun, work, "empty", text.replace("BODY", ""))
            if shown != str(start):
                raise RuntimeError("%s, empty loop: %s, expected %d" % (path, shown, start))
            for op, statement, change in OPERATIONS:
                count, shown = instructions(tvrun, work, "op", text.replace("BODY", statement))
                expected = start + change * steps
                if shown != str(expected):
                    raise RuntimeError("%s, %s: %s, expected %d" % (path, op, shown, expected))
                per_pad[op].append((count - empty) / steps)
        for op in per_pad:
            figures[(path, op)] = statistics.median(per_pad[op])
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--old", required=True, help="tvrun of the build to compare with")
    parser.add_argument("--new", default=os.path.join(ROOT, "build", "bin", "tvrun"))
    parser.add_argument("--steps", type=int, default=5000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "config"))
        os.makedirs(os.path.join(work, "data"))
        try:
            old = measure(os.path.abspath(args.old), args.steps, work)
            new = measure(os.path.abspath(args.new), args.steps, work)
        except RuntimeError as e:
            print("error:", e)
            return 1
    print("| path | operation | old instructions | new instructions | change |")
    print("|---|---|---:|---:|---:|")
    for path, _, _ in PATHS:
        for op, _, _ in OPERATIONS:
            o, n = old[(path, op)], new[(path, op)]
            print("| %s | `%s` | %.1f | %.1f | %+.2f %% |" % (path, op, o, n, 100.0 * (n - o) / o))
    return 0


if __name__ == "__main__":
    sys.exit(main())
