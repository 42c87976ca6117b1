#!/usr/bin/env python3
"""Growth of reading and running scripts with long comments and many names.

Generated scripts of growing size run through tvrun, each in a fresh
process: a "//" comment line and a "/* */" comment of 10^5 to 10^7
characters before one print statement, and 10^4 to 10^5 lines
"vK = K;" at the top level and inside a function. Every output is checked
(the printed value is known) before anything is timed. The table gives the
median wall time per script and the ratio to the row before it of the same
shape: a linear cost grows as the size does (ratio = size ratio), a
quadratic one as its square.

    bench/reader_growth.py [--tvrun PATH] [--baseline PATH] [--rounds N]
                           [--limit SECONDS] [--markdown]

--baseline names another tvrun (an older build) measured beside it; a
script that does not end within --limit seconds (default 120) is stopped
and shown as "> limit". The exit status is 1 when an output is wrong.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def line_comment(n):
    return "// " + "c" * n + "\nprint(1);\n", "1"


def block_comment(n):
    return "/* " + "c" * n + " */\nprint(1);\n", "1"


def names(n):
    body = "".join("v%d = %d;\n" % (k, k) for k in range(n))
    return body + "print(v%d + v%d);\n" % (1, n - 1), str(n)


def names_in_function(n):
    body = "".join("v%d = %d;\n" % (k, k) for k in range(n))
    return "function f() {\n" + body + "return v1 + v%d;\n}\nprint(f());\n" % (n - 1), str(n)


SHAPES = [
    ("// comment line, characters", line_comment, [100000, 300000, 1000000, 10000000]),
    ("/* */ comment, characters", block_comment, [100000, 300000, 1000000, 10000000]),
    ("lines vK = K;, top level", names, [10000, 30000, 100000]),
    ("lines vK = K;, in a function", names_in_function, [10000, 30000, 100000]),
]


def run(cmd, env, cwd, limit):
    start = time.perf_counter()
    try:
        done = subprocess.run(cmd, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=limit)
    except subprocess.TimeoutExpired:
        return None, ""
    return time.perf_counter() - start, done.stdout.decode("utf-8", "replace").strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tvrun", default=os.path.join(ROOT, "build", "bin", "tvrun"))
    parser.add_argument("--baseline", default="")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--limit", type=float, default=120.0)
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args()
    programs = [("tvrun", args.tvrun)] + ([("baseline", args.baseline)] if args.baseline else [])
    for _, path in programs:
        if not os.access(path, os.X_OK):
            parser.error("no tvrun at " + path)

    work = tempfile.mkdtemp(prefix="tv-growth-")
    try:
        env = dict(os.environ)
        env["TERVALON_CONFIG_DIR"] = os.path.join(work, "config")
        env["TERVALON_DATA_DIR"] = os.path.join(work, "data")
        os.makedirs(env["TERVALON_CONFIG_DIR"])
        os.makedirs(env["TERVALON_DATA_DIR"])
        load_before = os.getloadavg()
        rows = []
        wrong = False
        for title, make, sizes in SHAPES:
            previous = {}
            for n in sizes:
                text, expected = make(n)
                script = os.path.join(work, "s.tvnscr")
                with open(script, "w") as f:
                    f.write(text)
                row = [title, "{:,}".format(n)]
                for name, path in programs:
                    if previous.get(name) is None and name in previous:
                        row += ["> %g" % args.limit, ""]  # a smaller one already ran out of time
                        continue
                    times = []
                    for _ in range(args.rounds):
                        t, out = run([path, script], env, work, args.limit)
                        if t is None:
                            times = None
                            break
                        if out != expected:
                            print("WRONG %s %s %d: printed %r, expected %r" % (name, title, n, out[:80], expected))
                            wrong = True
                        times.append(t)
                    if times is None:
                        row += ["> %g" % args.limit, ""]
                        previous[name] = None
                        continue
                    ms = statistics.median(times) * 1000
                    ratio = "%.1f" % (ms / previous[name]) if previous.get(name) else ""
                    previous[name] = ms
                    row += ["%.0f" % ms, ratio]
                rows.append(row)
        load_after = os.getloadavg()
        titles = ["script", "size"]
        for name, _ in programs:
            titles += [name + " ms", "x"]
        head = "load average %.1f before, %.1f after; medians of %d runs, fresh processes, outputs checked" % (
            load_before[0], load_after[0], args.rounds)
        if args.markdown:
            print(head + "\n")
            print("| " + " | ".join(titles) + " |")
            print("|---|---:|" + "---:|---:|" * len(programs))
            for row in rows:
                print("| " + " | ".join(row) + " |")
        else:
            print(head)
            widths = [max(len(titles[i]), max(len(r[i]) for r in rows)) for i in range(len(titles))]
            print("  ".join(t.ljust(w) for t, w in zip(titles, widths)))
            for row in rows:
                print("  ".join(c.ljust(w) for c, w in zip(row, widths)))
        return 1 if wrong else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
