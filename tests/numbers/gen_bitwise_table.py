#!/usr/bin/python3
"""Expected results of & and | of numeric values of every kind, in both
orders, with extreme numbers on and off.

Each operand is taken as its whole part, cut toward zero (Python's int() of
the exact value: of the double, of the fraction, of the decimal), and the
two whole parts are combined by Python's & and |, which read a negative
number in two's complement of unlimited width. The kind of the result: an
extreme number where an extreme number or an extended fraction takes part
while extreme numbers are on, else a double where a double or (with them
off) an extreme operand takes part (the nearest double, Python's float() of
the integer; past the double range the exact value as an extreme number
with them on, inf with them off), else a machine integer of the subtype + gives the pair
(an integer fraction counts as an int), or long long, or unsigned long long
where that subtype does not hold the value. A double that is no number or
infinite has no whole part: no value.

Operands:
  I st v       a machine integer of subtype st
  D hex        a double
  F p q        an integer fraction p/q
  G text       an extended fraction of the decimal text
  X text       an extreme number of the decimal text
One line per pair:
  operand ; operand | ext on: and | or | ext off: and | or
with results "I st v", "D 0 hex", "X 0 digits" (an extreme integer), "N 0 0"
(no value and one warning).
"""
from decimal import Decimal
from fractions import Fraction
import math
import sys

INT, UINT, LONG, ULONG, I64, U64 = range(6)
# The subtype + gives a pair of integer subtypes (left row, right column).
RESULT = [[0, 1, 2, 3, 4, 5], [4, 1, 2, 3, 4, 5], [4, 2, 2, 3, 4, 5],
          [4, 3, 3, 3, 4, 5], [4, 4, 4, 4, 4, 5], [5, 5, 5, 5, 5, 5]]

OPERANDS = [
    ("I", INT, 0), ("I", INT, 6), ("I", INT, -7), ("I", INT, 2**31 - 1), ("I", INT, -2**31),
    ("I", UINT, 2**32 - 1), ("I", UINT, 3), ("I", LONG, -5), ("I", ULONG, 2**31),
    ("I", I64, -2**63), ("I", I64, 2**63 - 1), ("I", I64, -1), ("I", U64, 2**64 - 1), ("I", U64, 2**63),
    ("D", 6.9), ("D", -6.9), ("D", 0.75), ("D", -0.5), ("D", 2147483648.5), ("D", 1e20), ("D", -1e20),
    ("D", 2.0**63), ("D", 1.5e300), ("D", -1.7976931348623157e308), ("D", math.inf), ("D", math.nan),
    ("F", 7, 2), ("F", -9, 4), ("F", 3, 4), ("F", 2147483647, 1), ("F", -2147483647, 2),
    ("G", "12345678901234567890.5"), ("G", "-98765432109876543210.25"), ("G", "0.75"),
    ("X", "6"), ("X", "-123456789012345678901234567890.7"), ("X", "2.5"),
    ("X", "10000000000000000000000000000000000000000"), ("X", "-1"),
]


def text(o):
    if o[0] == "I":
        return "I %d %d" % (o[1], o[2])
    if o[0] == "D":
        return "D " + float(o[1]).hex()
    if o[0] == "F":
        return "F %d %d" % (o[1], o[2])
    return "%s %s" % (o[0], o[1])


def whole(o):
    """The whole part cut toward zero; None for a double without one."""
    if o[0] == "I":
        return o[2]
    if o[0] == "D":
        return None if not math.isfinite(o[1]) else int(o[1])
    if o[0] == "F":
        return int(Fraction(o[1], o[2]))
    return int(Fraction(Decimal(o[1])))


def result(a, b, op, extreme):
    x, y = whole(a), whole(b)
    if x is None or y is None:
        return "N 0 0"
    v = x & y if op == "&" else x | y
    kinds = {a[0], b[0]}
    if kinds & {"G", "X"} and extreme:
        return "X 0 %d" % v
    if kinds & {"G", "X", "D"}:
        try:
            return "D 0 " + float(v).hex()
        except OverflowError:
            return "X 0 %d" % v if extreme else "D 0 " + (math.inf if v > 0 else -math.inf).hex()
    ka = a[1] if a[0] == "I" else INT
    kb = b[1] if b[0] == "I" else INT
    for kind in (RESULT[ka][kb], I64, U64):
        lo, hi = ((-2**31, 2**31) if kind in (INT, LONG) else (0, 2**32) if kind in (UINT, ULONG)
                  else (-2**63, 2**63) if kind == I64 else (0, 2**64))
        if lo <= v < hi:
            return "I %d %d" % (kind, v)
    raise ValueError((a, b, op))


def main():
    out = sys.stdout
    for a in OPERANDS:
        for b in OPERANDS:
            cells = [result(a, b, op, ext) for ext in (True, False) for op in ("&", "|")]
            out.write("%s ; %s | %s\n" % (text(a), text(b), " | ".join(cells)))


if __name__ == "__main__":
    main()
