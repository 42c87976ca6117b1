#!/usr/bin/python3
"""Powers at and past the size limit of a number, from Python's integers.

A number holds an integer part of at most 500,001 digits of its digit type
(B = 10, 16, 256, 65536, 2^32): 1e500000 is the largest power of ten a text
reads. A power x^y with |x^y| >= B^500001 is past that limit and gives no
value; one below it has its value. Each case is decided by mpmath's
logarithms at 60 digits where it lies further than 10^-30 from the edge
(asserted), by Python's integers where it lies on it (2^2000004 is 16^500001),
and a power within the limit comes with its number of integer digits in
base B and its residue modulo the prime 2^61 - 1 (Python's pow), against
which the program's value is checked.

Lines:
  type bk b ek e | R                 past the limit: no value, known before
                                     any digit of it is formed
  type bk b ek e | E                 just past it, at the edge: no value (the
                                     power may be formed to tell)
  type bk b ek e | V digits residue  within it: |x^y| has `digits` digits,
                                     x^y mod (2^61 - 1) is `residue`
Kinds: i int, u unsigned int, L long long, U unsigned long long, d double,
f integer fraction, F extended fraction, x extreme number (a double and
the fractions written as p/q, a double exactly so).
"""
import sys
from fractions import Fraction

import mpmath

# The kinds a value fits (the power operator's table shares them).
from gen_power_operator_table import holds

mpmath.mp.dps = 60

LIMIT_DIGITS = 500001
PRIME = 2**61 - 1
BASES = {0: 10, 1: 16, 2: 256, 3: 65536, 4: 2**32}


def size(x, y, base):
    """log_B |x|^y with mpmath at 60 digits."""
    return mpmath.mpf(y.numerator) / y.denominator * mpmath.log(mpmath.mpf(abs(x.numerator)) / abs(x.denominator)) \
        / mpmath.log(base)


def past(x, y, base):
    """|x|^y >= B^LIMIT_DIGITS."""
    s = size(x, y, base)
    if abs(s - LIMIT_DIGITS) > mpmath.mpf(10) ** -30:
        return s >= LIMIT_DIGITS
    # On the edge (a power of 2 in a binary base): exactly.
    assert x.denominator == 1 and y.denominator == 1 and y >= 0, (x, y, base)
    return abs(x.numerator) ** y.numerator >= base ** LIMIT_DIGITS


def text(kind, v):
    return "%d/%d" % (v.numerator, v.denominator)


def edge_exponent(x, base):
    """The largest n with |x|^n < B^LIMIT_DIGITS: the power has
    LIMIT_DIGITS digits."""
    n = int(mpmath.floor(LIMIT_DIGITS * mpmath.log(base) / mpmath.log(abs(x.numerator))))
    while past(x, Fraction(n), base):
        n -= 1
    while not past(x, Fraction(n + 1), base):
        n += 1
    assert not past(x, Fraction(n), base) and size(x, Fraction(n), base) >= LIMIT_DIGITS - 1
    return n


def main():
    out = sys.stdout
    F = Fraction
    # Bases and exponents of the powers that were computed until something
    # stopped them, and of those refused at once before.
    huge = [
        (F(2), F(10**19), "d"), (F(3), F(10**15), "d"), (F(9), F(3 * 10**9), "d"), (F(2), F(10**9), "x"),
        (F(2), F(93 * 10**17), "x"), (F(2), F(2**63 - 1), "L"), (F(2), F(2**31), "L"), (F(2), F(2**31), "u"),
        (F(2), F(2**32 - 1), "u"), (F(2), F(2**64 - 1), "U"), (F(2), F(2**31 - 1), "i"), (F(2), F(10**20), "F"),
        (F(11), F(10**19), "d"), (F(10), F(10**19), "d"), (F(2), F(10**20), "d"), (F(-3), F(10**15 + 1), "d"),
        (F(1, 2), F(-(10**19)), "d"), (F(1, 2), F(-(2**31)), "L"), (F(3, 2), F(10**12), "x"),
        (F(2), F(10**19) + F(1, 2), "x"), (F(2), F(2**62 + 1), "x"),
    ]
    for t, base in BASES.items():
        for x, y, ek in huge:
            for bk in "iuLUdfFx":
                if not holds(bk, x):
                    continue
                # A negative base with an exponent that is no whole number
                # has no real value at all: not a case of the limit.
                assert past(x, y, base)
                out.write("%d %s %s %s %s | R\n" % (t, bk, text(bk, x), ek, text(ek, y)))
        # The edge in every base: the largest powers of 2 and 3 within the
        # limit and the next ones past it, of a whole base and of a
        # negative one.
        for x in (F(2), F(3), F(-2)):
            n = edge_exponent(x, base)
            digits, residue = LIMIT_DIGITS, pow(x.numerator, n, PRIME)
            for bk, ek in (("x", "x"), ("i", "L"), ("d", "d")):
                out.write("%d %s %s %s %d/1 | V %d %d\n" % (t, bk, text(bk, x), ek, n, digits, residue))
                assert past(x, F(n + 1), base)
                out.write("%d %s %s %s %d/1 | E\n" % (t, bk, text(bk, x), ek, n + 1))
    # The largest power of ten a text reads, and the next one.
    out.write("0 x 10/1 i 500000/1 | V %d %d\n" % (LIMIT_DIGITS, pow(10, 500000, PRIME)))
    out.write("0 x 10/1 i 500001/1 | E\n")


if __name__ == "__main__":
    main()
