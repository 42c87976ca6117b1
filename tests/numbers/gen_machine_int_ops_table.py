#!/usr/bin/python3
"""Expected results of the operators of numeric values on two machine
integers of every subtype pair, at the edges of each subtype.

Python big integers give the exact values; the subtype rules are those of
gen_overflow_table.py (result subtype matrix, the overflow decision and the
widening of a first firing test), imported from beside this file. Every
option setting is covered: extreme numbers off; on, with an integer overflow
falling back to doubles (D), to an extreme number (X, its exact value) or to
nothing (N: a zero of the left operand's type and one issue).

Lines:
  A ka a kb b op | off | dbl | ext | none     the operator (a op b)
  C ka a kb b op | off | dbl | ext | none     the compound form (a op= b)
  R ka a kb b | lt le eq ne gt ge             the comparisons (1 holds)
  S k a | inc | dec                           ++ and --, each in its own subtype
A result is "I st v", "D 0 hex", "E 0 0" (a remainder by zero: zero and its
issue), "X 0 v" or "N 0 0"; "U st v" is the left operand left as it is.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_overflow_table as g  # noqa: E402

INT, UINT, LONG, ULONG, I64, U64 = range(6)
I32MIN, I32MAX, U32MAX = -2**31, 2**31 - 1, 2**32 - 1
I64MIN, I64MAX, U64MAX = -2**63, 2**63 - 1, 2**64 - 1

EDGES = {
    INT: [I32MIN, -1, 0, 1, I32MAX],
    UINT: [0, 1, I32MAX, 2**31, U32MAX],
    LONG: [I32MIN, -1, 0, 1, I32MAX],
    ULONG: [0, 1, U32MAX],
    I64: [I64MIN, I32MIN, -1, 0, 1, I32MAX, U32MAX, I64MAX],
    U64: [0, 1, U32MAX, I64MAX, U64MAX],
}

OPS = {"+": 1, "-": -1, "*": 2, "/": -2, "%": 0}


def exact(a, b, opname):
    if opname == "+":
        return a + b
    if opname == "-":
        return a - b
    return a * b


def results(ka, a, kb, b, opname):
    """(off, dbl, ext, none) of a op b."""
    ocode = OPS[opname]
    off = g.machine(ka, a, kb, b, opname)
    decision, wa, wb = 0, ka, kb
    if g.overflows(ka, a, kb, b, ocode):
        if g.BITS[ka] == 64 and g.BITS[kb] == 64:
            decision = 1
        else:
            wa, wb = g.WIDEN[(ka, kb)]
            decision = 1 if g.overflows(wa, a, wb, b, ocode) else 0
    if decision == 0:
        on = g.machine(wa, a, wb, b, opname)
        return off, on, on, on
    dbl = ("D", 0, g.double_fallback(a, b, opname))
    # An overflowing division is one by zero: its extreme form is not
    # judged here (only the absence of a machine result).
    ext = ("X", 0, exact(a, b, opname)) if opname in "+-*" else ("?", 0, 0)
    return off, dbl, ext, ("N", 0, 0)


def compound(ka, a, kb, b, opname, r):
    # += and -= of zero leave the left operand as it is (its subtype too).
    if opname in "+-" and b == 0:
        return ("U", ka, a)
    return r


def fmt(r):
    t, st, v = r
    if t == "D":
        return "D 0 " + float(v).hex()
    return "%s %d %d" % (t, st, v)


def main():
    out = sys.stdout
    for ka in range(6):
        for kb in range(6):
            for a in EDGES[ka]:
                for b in EDGES[kb]:
                    for opname in OPS:
                        rs = results(ka, a, kb, b, opname)
                        out.write("A %d %d %d %d %s | %s\n" % (ka, a, kb, b, opname, " | ".join(fmt(r) for r in rs)))
                        cs = [compound(ka, a, kb, b, opname, r) for r in rs]
                        out.write("C %d %d %d %d %s | %s\n" % (ka, a, kb, b, opname, " | ".join(fmt(r) for r in cs)))
                    rel = [a < b, a <= b, a == b, a != b, a > b, a >= b]
                    out.write("R %d %d %d %d | %s\n" % (ka, a, kb, b, " ".join(str(int(x)) for x in rel)))
    for k in range(6):
        for a in EDGES[k]:
            out.write("S %d %d | %d | %d\n" % (k, a, g.wrap(k, a + 1), g.wrap(k, a - 1)))


if __name__ == "__main__":
    main()
