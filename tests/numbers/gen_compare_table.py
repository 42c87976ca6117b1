#!/usr/bin/python3
"""Expected comparisons of numeric values (machine integers and doubles).

Values are compared exactly (fractions.Fraction), whatever their kinds, so a
64-bit integer is never rounded to a double first; any comparison with a NaN
is false except "not equal". Code 2 on its own is the zero test of the left
value. Codes are truncated toward zero; codes outside -2..4 give false.

One line per case:  lk lv rk rv code expected
kinds: 0..5 the integer subtypes, d a double (value as float.hex()).
"""
from fractions import Fraction
import math

INTS = {
    0: [-2**31, -1, 0, 3, 2**31 - 1],
    1: [0, 3, 2**31, 2**32 - 1],
    2: [-2**31, 0, 7],
    3: [0, 2**32 - 1],
    4: [-2**63, -2**32, 0, 3, 2**53 + 1, 2**63 - 1],
    5: [0, 3, 2**53 + 1, 2**63, 2**64 - 1],
}
DOUBLES = [float("nan"), float("inf"), float("-inf"), -0.0, 0.0, 0.5, 3.0, -2147483648.0, 2.0**53,
           2.0**63, 2.0**64, -2.0**63, 1e300]
CODES = [-2, -1, 0, 1, 2, 3, 4, 0.5, -2.5, 7, -3]


def values():
    for k, vs in INTS.items():
        for v in vs:
            yield (str(k), v)
    for d in DOUBLES:
        yield ("d", d)


def expected(l, r, code, zero_test):
    lv, rv = l[1], r[1]
    if zero_test:
        return lv == 0
    if not (-3 < code < 5):
        return False
    c = int(code)
    if c == 2:
        return False
    nan = (isinstance(lv, float) and math.isnan(lv)) or (isinstance(rv, float) and math.isnan(rv))
    if nan:
        return c == -2

    def exact(v):
        if isinstance(v, float) and math.isinf(v):
            return None
        return Fraction(v)

    a, b = exact(lv), exact(rv)
    if a is None or b is None:
        # infinities: order by the float values themselves
        less, greater = lv < rv, lv > rv
    else:
        less, greater = a < b, a > b
    eq = not less and not greater
    return {-2: not eq, -1: less, 0: eq, 1: greater, 3: greater or eq, 4: less or eq}[c]


def fmt(v):
    kind, value = v
    return "%s %s" % (kind, value.hex() if kind == "d" else value)


for l in values():
    for r in values():
        for code in CODES:
            print("%s %s %r %d" % (fmt(l), fmt(r), code, int(expected(l, r, code, code == 2))))
