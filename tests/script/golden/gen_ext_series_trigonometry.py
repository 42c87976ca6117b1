#!/usr/bin/python3
"""Expected output of ext_series_trigonometry.tvnscr, from mpmath (never
from the program).

Each value is the function's true value truncated toward zero to 50 places;
where 1000 terms of its Taylor series do not reach them (arctan 1, arcsin 1,
arccos -1 = pi/2 + arcsin 1, arcsin 0.99), to the places that the 1000-term
partial sum and the true value share. Shown as the program shows a number
with 50 digits: up to 5 integer digits plain, more as one digit and "E+k";
the fraction cut (not rounded), trailing zeros dropped.

Usage: gen_ext_series_trigonometry.py  (prints the .expected text)
"""
from fractions import Fraction

import mpmath

mpmath.mp.dps = 1200
PLACES = 50
TERMS = 1000


def trunc(v, places):
    """v truncated toward zero to `places` decimal places, as a Fraction."""
    scale = mpmath.mpf(10) ** places
    t = int(mpmath.floor(abs(v) * scale))
    return Fraction(-t if v < 0 else t, 10 ** places)


def shared(a, b):
    """The most places (at most PLACES) where a and b truncate alike."""
    p = PLACES
    while trunc(a, p) != trunc(b, p):
        p -= 1
    return p


def asin_sum(x):
    s, c = mpmath.mpf(0), mpmath.mpf(1)
    for i in range(TERMS):
        if i:
            c = c * (2 * i - 1) / (2 * i)
        s += c * x ** (2 * i + 1) / (2 * i + 1)
    return s


def atan_sum(x):
    return sum((-1) ** i * x ** (2 * i + 1) / (2 * i + 1) for i in range(TERMS))


def shown(q):
    """q (a Fraction with at most PLACES places) as the program prints it."""
    sign = "-" if q < 0 else ""
    q = abs(q)
    digits = str(q.numerator * 10 ** PLACES // q.denominator).rjust(PLACES + 1, "0")
    whole, frac = digits[:-PLACES].lstrip("0") or "0", digits[-PLACES:]
    if len(whole) <= 5:
        frac = frac.rstrip("0")
        return sign + whole + ("." + frac if frac else "")
    mant = (whole[1:] + frac)[:PLACES].rstrip("0")
    return sign + whole[0] + ("." + mant if mant else "") + "E+" + str(len(whole) - 1)


mp = mpmath
tiny = mp.mpf(10) ** -400
cases = [
    mp.atan(2), mp.atan(3), mp.pi / 2 - mp.atan(-3), mp.atan(mp.mpf(1) / 2), mp.sin(mp.mpf(1) / 2),
    mp.cos(2), mp.tan(2), mp.sin(mp.mpf(10) ** 309), mp.cot(tiny), mp.csc(-tiny),
]
for v in cases:
    print(shown(trunc(v, PLACES)))
for v, s in [(mp.atan(1), atan_sum(mp.mpf(1))), (mp.asin(1), asin_sum(mp.mpf(1))),
             (mp.acos(-1), mp.pi / 2 + asin_sum(mp.mpf(1))),
             (mp.asin(mp.mpf(99) / 100), asin_sum(mp.mpf(99) / 100))]:
    print(shown(trunc(v, shared(v, s))))
