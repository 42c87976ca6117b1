#!/usr/bin/env python3
"""Prints the values the plain-call tests of functions with locals and loops
expect (the lines of tests/script/plaincalls_test.cpp marked 'as Python
computes them'), each computed here the plain way, independently of the
program."""


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


def fib_iter(n):
    a, b = 0, 1
    for _ in range(n):
        a, b = b, a + b
    return a


def gcd(a, b):
    while b != 0:
        a, b = b, a % b
    return a


def tak(x, y, z):
    if y >= x:
        return z
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))


def sum_to(n):
    s = 0
    for i in range(1, n + 1):
        if i % 3 == 0:
            continue
        if i > 50:
            break
        s += i
    return s


def halves(n):
    c = 0
    while n > 1:
        n = n / 2
        c += 1
    return c


def steps(n):
    r = 0
    r += n
    r -= 1
    r += 1
    r += 1
    r -= 1
    r -= 1
    return r


def fmt(x):
    return repr(x) if isinstance(x, float) else str(x)


print(" ".join(fmt(v) for v in [fib(20), fib_iter(30), fib_iter(40), gcd(1071, 462), 21 * 2, 1.25 * 2,
                                steps(10), 4 + 1, -3, sum_to(100), halves(100), tak(18, 12, 6)]))
