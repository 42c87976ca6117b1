#!/usr/bin/python3
"""Remainders of an extreme number and an integer fraction, from Python's
fractions (never from the program).

a % b = a - b trunc(a / b), with the sign of a, on the exact values: an
extreme number by its digits, an integer fraction by its parts. The
extreme operands are exact in every digit type (whole numbers and binary
fractions), so each row holds in all five.

Lines: ak a bk b | r
Kinds: x extreme number, f integer fraction; values p/q.
"""
import sys
from fractions import Fraction as F


def rem(a, b):
    q = a / b
    t = q.numerator // q.denominator if q >= 0 else -((-q.numerator) // q.denominator)
    return a - b * t


def main():
    out = sys.stdout
    cases = [
        # The remainders that came out 4E-60 and 7E-60 (5/3 cut to 60 places).
        ("x", F(10), "f", F(5, 3)), ("x", F(7), "f", F(1, 3)), ("x", F(-10), "f", F(5, 3)),
        ("x", F(10), "f", F(-5, 3)),
        # Remainders no digits of a base hold (2/3), and whole ones.
        ("x", F(10), "f", F(4, 3)), ("x", F(-10), "f", F(4, 3)), ("x", F(1), "f", F(2, 7)),
        ("x", F(100), "f", F(22, 7)), ("x", F(22), "f", F(7, 2)), ("x", F(0), "f", F(5, 3)),
        # Dividends with a fraction, past 64 bits.
        ("x", F(15, 2), "f", F(2, 3)), ("x", F(-1, 8), "f", F(1, 3)), ("x", F(10**40 + 7), "f", F(1, 3)),
        ("x", F(10**40), "f", F(1000003, 7)),
        # A fraction dividend and an extreme divisor.
        ("f", F(5, 3), "x", F(1, 2)), ("f", F(-7, 3), "x", F(3, 4)), ("f", F(2, 3), "x", F(5)),
        ("f", F(7, 2), "x", F(22)), ("f", F(5), "x", F(1, 4)),
    ]
    for ak, a, bk, b in cases:
        out.write("%s %d/%d %s %d/%d | %s\n" % (ak, a.numerator, a.denominator, bk, b.numerator, b.denominator,
                                               rem(a, b)))

if __name__ == "__main__":
    main()
