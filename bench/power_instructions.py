#!/usr/bin/env python3
"""Instructions of the power operator ^ of machine numbers, by callgrind.

Each case is a script loop of N powers whose values are the same in every
build compared (a whole power a double holds, with extreme numbers on; the
double power with them off), on the general path (a statement of the
script) and on the plain call path (the power inside a script function of
number parameters). Every script prints a checksum of its powers, which
must equal the one Python computes (a build whose output differs is
reported and not measured). Then each runs once per build under
valgrind --tool=callgrind, and two counts are read from its output:

  ^      the instructions inside XNumber::operator^ (inclusive: the
         operator, CalculateNumber and every routine they call), per power
  loop   the instructions of the whole run on the worker thread
         (ExecuteScriptThreadProc, inclusive), per power: the loop's statements as
         well, which other changes between the builds move too

Instruction counts do not depend on the machine's load, so one run a case
is enough; they are the same from run to run within a few instructions.

    bench/power_instructions.py [--tvrun NAME=PATH ...] [--count N] [--markdown]

Default: the tree's build/bin/tvrun as "this". Give the builds to compare
as NAME=PATH, the first one the reference the others' change is given
against. The exit status is 1 when an output differs or a run fails.
"""

import argparse
import glob
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# name, whether extreme numbers are on, the loop's body (i runs 1 ... N),
# the Python value of one power for the checksum, whether it runs in a
# script function (the plain call path).
CASES = [
    ("ints, i ^ 2", True, "x = i ^ 2;", lambda i: i ** 2, False),
    ("ints, i ^ 3 (to 2^53)", True, "x = i ^ 3;", lambda i: i ** 3, False),
    ("whole doubles, d ^ 3.0", True, "d = i * 1.0; x = d ^ 3.0;", lambda i: float(i) ** 3, False),
    ("ints, extreme numbers off", False, "x = i ^ 2;", lambda i: float(i) ** 2, False),
    ("doubles, extreme numbers off, d ^ 0.5", False, "d = i * 1.0; x = d ^ 0.5;", lambda i: math.sqrt(i), False),
    ("plain call: p(i, 2)", True, "x = p(i, 2);", lambda i: i ** 2, True),
    ("plain call: p(d, 3.0)", True, "d = i * 1.0; x = p(d, 3.0);", lambda i: float(i) ** 3, True),
]


def script(case, count):
    name, extreme, body, _, plain = case
    lines = []
    if not extreme:
        lines.append("enable_extnumber(0);")
    if plain:
        lines.append("function p(number a, number b) { return a ^ b; }")
    # The checksum: the powers summed as doubles, every 1000th one (the sum
    # itself is no power).
    lines.append("s = 0.0;")
    lines.append("for (i = 1; i <= %d; i++) { %s if (i %% 1000 == 0) { s = s + x; } }" % (count, body))
    lines.append('print(s);')
    return "\n".join(lines) + "\n"


def expected(case, count):
    s = 0.0
    for i in range(1000, count + 1, 1000):
        s = s + float(case[3](i))
    return repr(s)


def run(tvrun, text, valgrind_args=None):
    work = tempfile.mkdtemp(prefix="tv-powers-")
    try:
        path = os.path.join(work, "case.tvnscr")
        with open(path, "w") as f:
            f.write(text)
        env = dict(os.environ, TERVALON_CONFIG_DIR=os.path.join(work, "cfg"),
                   TERVALON_DATA_DIR=os.path.join(work, "data"))
        os.makedirs(env["TERVALON_CONFIG_DIR"])
        os.makedirs(env["TERVALON_DATA_DIR"])
        cmd = [tvrun, path]
        if valgrind_args is not None:
            cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(work, "cg.%p")] + \
                valgrind_args + cmd
        done = subprocess.run(cmd, env=env, capture_output=True, text=True)
        outs = glob.glob(os.path.join(work, "cg.*"))
        totals = 0
        for out in outs:
            with open(out) as f:
                for line in f:
                    if line.startswith("totals:") or line.startswith("summary:"):
                        totals += int(line.split()[1])
                        break
        return done.returncode, done.stdout.strip(), totals
    finally:
        shutil.rmtree(work, ignore_errors=True)


def shown(text):
    """The program's text of a double as Python's repr (E+k for e+k)."""
    m = re.fullmatch(r"(-?[0-9.]+)E([+-][0-9]+)", text)
    return repr(float(m.group(1) + "e" + m.group(2))) if m else repr(float(text))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tvrun", action="append", default=[], help="NAME=PATH of a build's tvrun")
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--markdown", action="store_true")
    args = ap.parse_args()
    builds = [b.split("=", 1) for b in args.tvrun] or [["this", os.path.join(ROOT, "build", "bin", "tvrun")]]
    if shutil.which("valgrind") is None:
        print("valgrind is not installed")
        return 1
    failed = False
    rows = []
    for case in CASES:
        text = script(case, args.count)
        want = expected(case, args.count)
        cells = []
        for name, tvrun in builds:
            rc, out, _ = run(tvrun, text)
            if rc != 0 or shown(out.splitlines()[0] if out else "nan") != want:
                print("WRONG: %s, %s gave %r (exit %d), Python %s" % (case[0], name, out, rc, want))
                failed = True
                cells.append(None)
                continue
            _, _, op = run(tvrun, text, ["--toggle-collect=XNumber::operator^*", "--collect-atstart=no"])
            _, _, whole = run(tvrun, text, ["--toggle-collect=ExecuteScriptThreadProc*", "--collect-atstart=no"])
            cells.append((op / args.count, whole / args.count))
        rows.append((case[0], cells))
    names = [b[0] for b in builds]
    head = ["case"] + ["%s ^" % n for n in names] + ["%s loop" % n for n in names]
    if len(names) > 1:
        head += ["%s vs %s (^, loop)" % (n, names[0]) for n in names[1:]]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for label, cells in rows:
        line = [label]
        line += ["%.0f" % c[0] if c else "-" for c in cells]
        line += ["%.0f" % c[1] if c else "-" for c in cells]
        for c in cells[1:]:
            ref = cells[0]
            if c and ref:
                line.append("%+.1f %%, %+.1f %%" % (100 * (c[0] / ref[0] - 1), 100 * (c[1] / ref[1] - 1)))
            else:
                line.append("-")
        print("| " + " | ".join(line) + " |")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
