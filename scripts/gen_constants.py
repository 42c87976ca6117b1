#!/usr/bin/env python3
"""Generates the constants files shipped in data/:

  data/pi.txt                  "3." followed by DIGITS fraction digits of pi
  data/eln.txt                 "2." followed by DIGITS fraction digits of e
  data/simplenums/primes.txt   the primes below PRIME_LIMIT, one per line

Pi comes from the Chudnovsky series and e from the series of 1/k!, both by
binary splitting in exact integer arithmetic, so every digit written is
correct (GUARD extra digits are computed and dropped, never rounded in).
The primes come from a sieve of Eratosthenes.

Usage: scripts/gen_constants.py [data-folder]
"""
import math
import os
import sys

DIGITS = 100_000
GUARD = 20
PRIME_LIMIT = 1_000_000

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)


def pi_scaled(digits):
    """floor(pi * 10**digits), exact up to the guard digits."""
    C3_24 = 640320 ** 3 // 24

    def bs(a, b):
        if b - a == 1:
            if a == 0:
                p = q = 1
            else:
                p = (6 * a - 5) * (2 * a - 1) * (6 * a - 1)
                q = a * a * a * C3_24
            t = p * (13591409 + 545140134 * a)
            if a & 1:
                t = -t
            return p, q, t
        m = (a + b) // 2
        p1, q1, t1 = bs(a, m)
        p2, q2, t2 = bs(m, b)
        return p1 * p2, q1 * q2, q2 * t1 + p1 * t2

    terms = int(digits / 14.181647462725477) + 2
    _, q, t = bs(0, terms)
    one = 10 ** digits
    sqrt_c = math.isqrt(10005 * one * one)
    return (q * 426880 * sqrt_c) // t


def e_scaled(digits):
    """floor(e * 10**digits), exact up to the guard digits."""

    def bs(a, b):
        # sum_{k=a+1}^{b} a!/k! = p/q
        if b - a == 1:
            return 1, b
        m = (a + b) // 2
        p1, q1 = bs(a, m)
        p2, q2 = bs(m, b)
        return p1 * q2 + p2, q1 * q2

    # enough terms: k! > 10**digits
    k, logf = 1, 0.0
    while logf < digits + 10:
        k += 1
        logf += math.log10(k)
    p, q = bs(0, k)
    return ((p + q) * 10 ** digits) // q


def as_text(scaled, digits):
    s = str(scaled)
    whole_len = len(s) - (digits + GUARD)
    return s[:whole_len] + "." + s[whole_len:whole_len + digits]


def primes_below(n):
    sieve = bytearray([1]) * n
    sieve[0:2] = b"\x00\x00"
    for i in range(2, math.isqrt(n - 1) + 1):
        if sieve[i]:
            sieve[i * i::i] = bytearray(len(range(i * i, n, i)))
    return [i for i in range(n) if sieve[i]]


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", newline="\n") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data")
    os.makedirs(os.path.join(data, "simplenums"), exist_ok=True)
    write(os.path.join(data, "pi.txt"), as_text(pi_scaled(DIGITS + GUARD), DIGITS))
    write(os.path.join(data, "eln.txt"), as_text(e_scaled(DIGITS + GUARD), DIGITS))
    write(os.path.join(data, "simplenums", "primes.txt"), "\n".join(map(str, primes_below(PRIME_LIMIT))) + "\n")


if __name__ == "__main__":
    main()
