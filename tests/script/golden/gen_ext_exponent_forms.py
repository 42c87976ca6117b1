#!/usr/bin/python3
"""Expected output of the ext_exponent_forms_* golden scripts (one script,
run with mantissaType 0, 1 and 2, every precision option 3), from Python
fractions (never from the program). The output is the same in every form:
a value is computed and shown as it is without exponent.

Rules (digits in base 10, n = 3):
- a product is exact, truncated toward zero to n digits after its point,
  unless a factor is 1, -1 or a power of ten (10^k, k >= 1 or k <= -2) or
  both are whole numbers;
- a quotient a / b keeps P digits after its point, truncated: for a divisor
  with fraction digits, A = a 10^fa and D = b 10^fb are divided to
  n + max(0, digits(D) - digits(A)) places and moved back by fb - fa,
  keeping no fewer than 0 places; for a whole divisor P = n + fa + max(0, int digits(b) - int
  digits(a));
- a power with a whole exponent is exact, or truncated to n digits when
  the base has a fraction (not a power of ten, not a pure fraction with
  more than two zeros after its point);
- a root is truncated to n digits; the remainder of whole numbers is exact.
Shown by the display rule: six or more integer digits keep one and write
the rest as "E+k", a value below 1 with eight or more zeros after the point
is written as d.ddd "E-k", else the digits as they stand; at most 100
digits after the point (OutputDigitExact).

Usage: gen_ext_exponent_forms.py  (prints the expected output)
"""
from fractions import Fraction as F
from math import isqrt

N = 3
SHOWN = 100


def trunc(v, places):
    scale = F(10) ** places
    q = abs(v) * scale
    w = q.numerator // q.denominator
    return (-1 if v < 0 else 1) * F(w) / scale


def literal(text):
    text = text.lower()
    if "e" in text:
        m, e = text.split("e")
        return F(m) * F(10) ** int(e)
    return F(text)


def digits_of(v):
    """(top, low): powers of ten of the leading and the last non-zero digit."""
    v = abs(v)
    k = 0
    while (v * 10 ** k).denominator != 1:
        k += 1
    n = (v * 10 ** k).numerator
    z = 0
    if k == 0:
        while n % 10 == 0:
            n //= 10
            z += 1
    low = -k if k > 0 else z
    return low + len(str(n)) - 1, low, n == 1


def is_power(v):
    top, low, one = digits_of(v)
    return one and (top >= 1 or top <= -2)


def product(a, b):
    p = a * b
    if a == 0 or b == 0 or abs(a) == 1 or abs(b) == 1 or is_power(a) or is_power(b):
        return p
    if a.denominator == 1 and b.denominator == 1:
        return p
    return trunc(p, N)


def quotient(a, b):
    if b == 1:
        return a
    if is_power(b):
        return a / b
    ta, la, _ = digits_of(a)
    tb, lb, _ = digits_of(b)
    fa, fb = max(0, -la), max(0, -lb)
    if fb > 0:
        na, nd = ta + fa + 1, tb + fb + 1
        places = max(N + max(0, nd - na) - (fb - fa), 0)
    else:
        places = N + fa + max(0, (tb + 1) - max(0, ta + 1))
    return trunc(a / b, places)


def power(a, n):
    p = a ** n
    if a.denominator == 1 or is_power(a):
        return p
    top, low, _ = digits_of(a)
    if top < 0 and -top - 1 > 2:
        return p
    return trunc(p, N)


def root2(a):
    return F(isqrt(int(a * 10 ** (2 * N)))) / 10 ** N


def shown(v):
    if v == 0:
        return "0"
    sign = "-" if v < 0 else ""
    v = abs(v)
    k = 0
    while (v * 10 ** k).denominator != 1:
        k += 1
    digits = str((v * 10 ** k).numerator)
    whole = str(v.numerator // v.denominator)
    if v >= 1 and len(whole) >= 6:
        sig = digits.rstrip("0")
        return sign + sig[0] + ("." + sig[1:SHOWN + 1] if len(sig) > 1 else "") + "E+" + str(len(whole) - 1)
    if v < 1:
        fraction = digits.rjust(k, "0")
        zeros = len(fraction) - len(fraction.lstrip("0"))
        if zeros >= 8:
            sig = fraction[zeros:].rstrip("0")
            return sign + sig[0] + ("." + sig[1:SHOWN + 1] if len(sig) > 1 else "") + "E-" + str(zeros + 1)
        fraction = fraction[:SHOWN].rstrip("0")
        return sign + "0" + ("." + fraction if fraction else "")
    fraction = digits[len(whole):][:SHOWN].rstrip("0")
    return sign + whole + ("." + fraction if fraction else "")


L = literal
out = []
pairs = [("0.0000000000010537e13", "-65789500000000000000000e-23"),
         ("5.93416549797e8", "0.000000000000000000000000009818998598495e26"),
         ("2e0", "0.0000005e6")]
for a, b in pairs:
    out.append(shown(product(L(a), L(b))))
for a, b in pairs:
    out.append(shown(quotient(L(a), L(b))))
for text in ["0.0000005E+6", "-87656.1574660699E-1", "15E+299", "2000000e-6", "2.000000e0", "123e-11"]:
    out.append(shown(L(text)))
x = L("0.000125e4")
out.append(shown(product(product(x, x), x)))
out.append(shown(power(x, 3)))
out.append(shown(L("12345670000e-3") % L("0.00007e5")))
out.append(shown(root2(L("0.0000002e7"))))
out.append(shown(quotient(L("3e0"), L("7000e-3"))))
out.append(shown(product(L("7e-20"), L("3e10"))))
out.append(shown(quotient(L("7e20"), L("3e-10"))))
out.append(shown(quotient(L("1e-1"), L("3000000000000e-12"))))
print("\n".join(out))
