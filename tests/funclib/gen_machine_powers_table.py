#!/usr/bin/python3
"""Powers of machine numbers (^ against pow), from Python's fractions and
mpmath (never from the program).

Bases and exponents of the machine kinds (i int, u unsigned int, L long
long, U unsigned long long, d double) and integer fractions (f) as a script
writes them; a double stands for the decimal it shows (0.1 is 1/10), as
pow reads it. The truth is the power of those values: a Fraction where the
exponent is whole or the power is rational (4 ^ 0.5 is 2), else mpmath's
value to 120 significant digits.

Lines: mask bk b ek e | kind truth
  mask   the digit types (bit t: 0 decimal, 1 base 16, ... 4 base 2^32) in
         which the operands are exact (0.1 only in decimal)
  kind   W  a whole power of at most 2^53 in magnitude (p/q)
         Q  a rational power (p/q)
         M  an irrational power (mpmath's decimal text)
         N  no real value (a negative base, an exponent that is no whole
            number)
Values are written p/q; a double operand "h:" and its hex form.
"""
import sys
from fractions import Fraction

import mpmath

mpmath.mp.dps = 120

RANGE = {"i": (-2**31, 2**31 - 1), "u": (0, 2**32 - 1), "L": (-2**63, 2**63 - 1), "U": (0, 2**64 - 1)}
ALL_TYPES = 0b11111


def holds(kind, v):
    if kind in RANGE:
        lo, hi = RANGE[kind]
        return v.denominator == 1 and lo <= v <= hi
    if kind == "f":
        return v.denominator != 1 and abs(v.numerator) < 2**31 and v.denominator < 2**31
    return True


def shown(kind, v):
    """The value a double of v shows: the decimal of its shortest repr."""
    return Fraction(repr(float(v))) if kind == "d" else v


def text(kind, v):
    if kind == "d":
        return "h:" + float(v).hex()
    return "%d/%d" % (v.numerator, v.denominator)


def exact_root(p, q):
    """The rational q-th root of p >= 0 (a Fraction), or None."""
    def iroot(n):
        r = int(round(n ** (1.0 / q))) if n < 2**1000 else int(mpmath.nthroot(n, q))
        for c in (r - 1, r, r + 1):
            if c >= 0 and c ** q == n:
                return c
        return None
    a, b = iroot(p.numerator), iroot(p.denominator)
    return None if a is None or b is None else Fraction(a, b)


def truth(b, e):
    if b == 0:
        # 0 ^ 0 is 0, as every power gives it; 0 to a negative power is 0
        # too (with a warning), as pow gives it.
        return ("W" if e.denominator == 1 and e >= 0 else "Q", Fraction(0))
    if e.denominator == 1:
        v = b ** int(e)
        if v.denominator == 1 and abs(v) <= 2**53 and e >= 0:
            return ("W", v)
        return ("Q", v)
    if b < 0:
        return ("N", None)
    root = exact_root(b ** e.numerator if e > 0 else 1 / b ** -e.numerator, e.denominator)
    if root is not None:
        return ("Q", root)
    v = mpmath.power(mpmath.mpf(b.numerator) / b.denominator, mpmath.mpf(e.numerator) / e.denominator)
    return ("M", mpmath.nstr(v, 110, min_fixed=-1, max_fixed=-1))


def main():
    out = sys.stdout
    F = Fraction
    # (value, kinds, mask): doubles that are no binary-exact decimal only in
    # decimal.
    bases = [(F(0), "iud", ALL_TYPES), (F(1), "iLd", ALL_TYPES), (F(-1), "iL", ALL_TYPES), (F(2), "iuLUd", ALL_TYPES),
             (F(3), "iuLUd", ALL_TYPES), (F(-3), "iLd", ALL_TYPES), (F(10), "iU", ALL_TYPES),
             (F(65536), "iL", ALL_TYPES), (F(2**31 - 1), "i", ALL_TYPES), (F(1, 2), "df", ALL_TYPES),
             (F(5, 2), "d", ALL_TYPES), (F(-5, 2), "d", ALL_TYPES), (F(11, 10), "d", 1), (F(1, 10), "d", 1),
             (F(5, 3), "f", ALL_TYPES), (F(1, 10**300), "d", 1), (F(10**300), "d", 1)]
    exponents = [(F(0), "iud"), (F(1), "iuLUd"), (F(2), "iuLd"), (F(3), "iUd"), (F(40), "iud"), (F(63), "iL"),
                 (F(2000), "id"), (F(-1), "iLd"), (F(-3), "iLd"), (F(-100), "id"), (F(-1000), "iL"), (F(1, 2), "df"),
                 (F(-1, 2), "df"), (F(1, 3), "f"), (F(5, 2), "d"), (F(1, 10), "d", 1)]
    for b, bkinds, bmask in bases:
        for e, ekinds, *emask in exponents:
            # Powers whose size would pass the size limit are another test's.
            if b not in (0, 1, -1) and abs(e) * abs(mpmath.log10(abs(mpmath.mpf(b.numerator) / b.denominator))) > 4000:
                continue
            mask = bmask & (emask[0] if emask else ALL_TYPES)
            kind, value = truth(b, e)
            for bk in bkinds:
                if not holds(bk, b):
                    continue
                for ek in ekinds:
                    if not holds(ek, e):
                        continue
                    t = value if kind != "W" and kind != "Q" else "%d/%d" % (value.numerator, value.denominator)
                    if kind == "N":
                        t = "-"
                    out.write("%d %s %s %s %s | %s %s\n" % (mask, bk, text(bk, b), ek, text(ek, e), kind, t))


if __name__ == "__main__":
    main()
