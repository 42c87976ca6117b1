#!/usr/bin/python3
"""Expected values of the power operator ^ and of pow for bases and
exponents of every kind of number, from Python's fractions (never from the
program).

Kinds: i int, u unsigned int, L long long, U unsigned long long, d double,
f integer fraction, F extended fraction, x extreme number. The bases 0, 1
and -1 of every kind meet the exponents zero, one, minus one, a half and
huge exponents, even and odd, of every kind that holds them (2^62 + 1,
2^64 - 1, 10^20 + 1; the double 1e20 is even); the bases 2, -2 and 1/2 meet
small exponents. The value is the fraction's power, with the program's
rules where Python has none of its own: 0 ^ 0 is 0 (for every kind of
number), a negative base with an exponent that is no whole number has no
real value (N), and zero to a negative power is 0, with a warning, as pow
gives it. The values are those of both settings: 0, 1 and -1 have their exact
powers however large the exponent, and every other power here is exact in
doubles.

Lines: bk b ek e | expected
A value is written as p/q (a double as its hex form after "h:"); the
expected result is "V p/q" or "N" (no value).
"""
import sys
from fractions import Fraction

KINDS = "iuLUdfFx"
SIGNED = "iLdfFx"
RANGE = {"i": (-2**31, 2**31 - 1), "u": (0, 2**32 - 1), "L": (-2**63, 2**63 - 1), "U": (0, 2**64 - 1)}


def holds(kind, v):
    """The kind can hold the exact value v."""
    if kind in RANGE:
        lo, hi = RANGE[kind]
        return v.denominator == 1 and lo <= v <= hi
    if kind == "d":
        return Fraction(float(v)) == v
    if kind == "f":
        # An integer fraction's fields are 32-bit.
        return abs(v.numerator) < 2**31 and v.denominator < 2**31
    return True


EXPONENTS = [Fraction(0), Fraction(1), Fraction(-1), Fraction(1, 2), Fraction(2**31 - 1), Fraction(2**62),
             Fraction(2**62 + 1), -Fraction(2**62 + 1), Fraction(2**63), Fraction(2**64 - 1), Fraction(10**20),
             Fraction(10**20 + 1), -Fraction(10**20 + 1), Fraction(float(1e20))]
SMALL_EXPONENTS = [Fraction(0), Fraction(1), Fraction(-1), Fraction(2), Fraction(3)]


def power(b, e):
    if b == 0 and e <= 0:
        return Fraction(0)
    if b < 0 and e.denominator != 1:
        return None
    if b in (1, -1):
        return Fraction(1) if b == 1 or e.numerator % 2 == 0 else Fraction(-1)
    if e.denominator != 1:
        root = b ** e  # only 0 here
        return Fraction(root)
    return b ** e


def text(kind, v):
    if kind == "d":
        return "h:" + float(v).hex()
    return "%d/%d" % (v.numerator, v.denominator)


def main():
    out = sys.stdout
    cases = []
    for b in (Fraction(0), Fraction(1), Fraction(-1)):
        cases += [(b, e) for e in EXPONENTS]
    for b in (Fraction(2), Fraction(-2), Fraction(1, 2)):
        cases += [(b, e) for e in SMALL_EXPONENTS]
    for b, e in cases:
        for bk in KINDS:
            if not holds(bk, b):
                continue
            for ek in KINDS:
                if not holds(ek, e):
                    continue
                r = power(b, e)
                expected = "N" if r is None else "V %d/%d" % (r.numerator, r.denominator)
                out.write("%s %s %s %s | %s\n" % (bk, text(bk, b), ek, text(ek, e), expected))


if __name__ == "__main__":
    main()
