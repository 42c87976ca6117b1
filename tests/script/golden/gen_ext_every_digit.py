#!/usr/bin/python3
"""Expected output of the ext_every_digit* golden scripts, from mpmath and
Python fractions (never from the program).

Each value is the true result truncated toward zero in its digit base to the
digits the options keep (an operand written in decimal is first truncated to
the base's digits, as the program reads it), and shown by the display rule
with D digits: n >= 6 integer digits keep one and write the rest as "E+k",
1 to 5 stay plain, a pure fraction with 8 or more zeros after the point
writes "E-k"; the fraction is cut (not rounded) to D digits.

Usage: gen_ext_every_digit.py NAME  (prints NAME.expected; the
ext_tiny_decimal_* scripts too)
"""
import math
import sys
from fractions import Fraction

import mpmath

mpmath.mp.dps = 3000


def trunc(x, base, digits):
    """x truncated toward zero to `digits` fraction digits of `base`."""
    scale = Fraction(base) ** digits
    v = x * scale
    q = abs(v.numerator) // v.denominator
    return Fraction(-q if v < 0 else q) / scale


def read_digits(text, base, digits):
    """How many fraction digits of `base` the program keeps of a decimal
    text: `digits`, counted from the first significant one for a pure
    fraction (so that a tiny value keeps its digits)."""
    v = abs(Fraction(text))
    if base == 10 or v == 0 or v >= 1:
        return digits
    zeros = 0
    while v * base ** (zeros + 1) < 1:
        zeros += 1
    return zeros + digits


def read(text, base, digits):
    """A decimal text as the program reads it into `base` (the integer part
    exact, the fraction truncated to `digits` digits of the base, counted
    from the first significant digit of a pure fraction)."""
    return Fraction(text) if base == 10 else trunc(Fraction(text), base, read_digits(text, base, digits))


def read_cut(text, base, digits):
    """The fraction digits where the read number is cut (None: exact)."""
    n = read_digits(text, base, digits)
    return None if base == 10 or read(text, base, digits) == Fraction(text) else n


def exp_trunc(y, base, digits):
    """e^y truncated to `digits` fraction digits of `base`; y a Fraction."""
    v = mpmath.exp(mpmath.mpf(y.numerator) / y.denominator)
    scaled = v * mpmath.mpf(base) ** digits
    q = int(mpmath.floor(scaled))
    # Far from a boundary at this precision.
    assert scaled - q > mpmath.mpf(10) ** -100 and q + 1 - scaled > mpmath.mpf(10) ** -100
    return Fraction(q, base ** digits)


def pow_trunc(a, y, base, digits):
    v = mpmath.power(mpmath.mpf(a.numerator) / a.denominator, mpmath.mpf(y.numerator) / y.denominator)
    scaled = v * mpmath.mpf(base) ** digits
    q = int(mpmath.floor(scaled))
    assert scaled - q > mpmath.mpf(10) ** -100 and q + 1 - scaled > mpmath.mpf(10) ** -100
    return Fraction(q, base ** digits)


def decimal_digits(x, places):
    """Integer digits and `places` fraction digits of |x| (truncated), and
    whether the expansion ends there."""
    x = abs(x)
    ip = x.numerator // x.denominator
    rest = x - ip
    scaled = rest * 10 ** places
    fp = scaled.numerator // scaled.denominator
    ends = scaled.denominator == 1
    return str(ip) if ip else "", str(fp).rjust(places, "0") if places else "", ends


def determined_places(x, unit):
    """The most decimal places to which every value of [|x|, |x| + unit)
    has the same truncation: the two ends decide, truncation being
    monotone."""
    lo, hi = abs(x), abs(x) + unit
    j = 1
    while Fraction(1, 10 ** j) >= unit:
        j += 1
    while j > 0:
        s = Fraction(10 ** j)
        a = lo * s
        b = hi * s
        if a.numerator // a.denominator == -((-b.numerator) // b.denominator) - 1:
            return j
        j -= 1
    return 0


def resolved_places(unit):
    """The most decimal places j with 10^-j >= unit."""
    j = 0
    while Fraction(1, 10 ** (j + 1)) >= unit:
        j += 1
    return j


def show(x, D, base=10, cut=None):
    """The display rule on the value x (decimal digits of the value); a
    number cut to `cut` digits of its base shows the decimal places that
    cut determines, no more, or, when its values straddle a decimal
    boundary ten or more places above the cut's resolution, or where the
    shared places would keep fewer than half of the significant digits the
    cut resolves, that boundary (the truncation one place further, plus a
    unit of that place)."""
    if x == 0:
        return "0"
    places = 4000
    if cut is not None and base != 10:
        # The places the rule asks for, as the program sizes them from the
        # value's magnitude: D after the first significant digit of a large
        # or tiny value, D after the point otherwise, two more.
        lg = mpmath.log10(mpmath.mpf(abs(x.numerator)) / abs(x.denominator))
        most = D + 2
        if lg >= 5:
            most = max(0, D - int(mpmath.floor(lg)) + 2)
        if lg < 0:
            most = int(mpmath.ceil(-lg)) + D + 2
        unit = Fraction(1, base ** cut)
        places = min(most, determined_places(x, unit))
        resolved = resolved_places(unit)
        # The boundary is shown too where the shared places keep fewer than
        # half of the significant digits the cut resolves (3E-55 in base 16
        # at 50 digits would show 0); lead: the place of the leading digit.
        lead = -int(mpmath.floor(mpmath.log10(mpmath.mpf(abs(x.numerator)) / abs(x.denominator))))
        if places < most and places + 1 <= resolved and (
                places + 1 + 10 <= resolved or 2 * (places - lead + 1) < resolved - lead + 1):
            places += 1
            step = Fraction(1, 10 ** places)
            scaled = abs(x) / step
            x = (scaled.numerator // scaled.denominator + 1) * step * (-1 if x < 0 else 1)
    ip, fp, ends = decimal_digits(x, places)
    if base == 10 or ends:
        fp = fp.rstrip("0")
    neg = x < 0
    n = len(ip)
    if n >= 6:
        frac = (ip[1:] + fp).rstrip("0")[:D]
        text = ip[0] + ("." + frac if frac else "") + "E+" + str(n - 1)
    elif n >= 1:
        text = ip + ("." + fp[:D] if fp else "")
    else:
        z = len(fp) - len(fp.lstrip("0"))
        if z >= 8:
            # Moving the point into the exponent drops the zeros at the end.
            frac = fp.rstrip("0")[z + 1:][:D]
            text = fp[z] + ("." + frac if frac else "") + "E-" + str(z + 1)
        else:
            text = "0." + fp[:D]
    return ("-" if neg else "") + text


def base_digits(name, base, D):
    """ext_every_digit_base16 and its kin: every precision option at 50,
    DigitRightTransform 250, NoIntegerDegreeExact 50."""
    d, t = 50, 250
    lines = []
    lines.append(show(exp_trunc(read("960", base, t), base, d), D, base, d))
    lines.append(show(exp_trunc(read("9.937e-38", base, t), base, d), D, base, d))
    lines.append("1.7916814456880985")  # Python: repr(math.acos(-0.21909332275390625))
    x = read("-142.954725488089025020599365234375", base, t)
    lines.append(show(x ** 333, D, base, d))
    # 2^(1/3): the quotient 1/3, cut to 50 digits of the base, is read as
    # the fraction it was cut from.
    lines.append(show(pow_trunc(Fraction(2), Fraction(1, 3), base, d), D, base, d))
    lines.append(show(read("0.2", base, t), D, base, read_cut("0.2", base, t)))
    return lines


def function_trunc(f, x, base, digits):
    """f(x) (an mpmath function of a Fraction x) truncated toward zero to
    `digits` fraction digits of `base`."""
    v = f(mpmath.mpf(x.numerator) / x.denominator)
    scaled = abs(v) * mpmath.mpf(base) ** digits
    q = int(mpmath.floor(scaled))
    # Far enough from a boundary for the working precision to tell.
    near = mpmath.mpf(10) ** -(mpmath.mp.dps - int(mpmath.log10(scaled + 1)) - 20)
    assert scaled - q > near and q + 1 - scaled > near
    return Fraction(-q if v < 0 else q, base ** digits)


def tiny_decimal(base, d, args, D):
    """ext_tiny_decimal_*: sinh, tanh, e^x - 1 and ln(1 + x) of decimal
    texts read into the base (the seed's 60 digits a conversion keeps, d
    when that is more), every precision option at d (tvrun --digits d);
    each result cut at d digits."""
    t = max(60, d)
    mpmath.mp.dps = max(3000, int(d * math.log10(base)) + 200)
    lines = []
    for text in args:
        x = read(text, base, t)
        lines.append(show(function_trunc(mpmath.sinh, x, base, d), D, base, d))
        lines.append(show(function_trunc(mpmath.tanh, x, base, d), D, base, d))
        lines.append(show(exp_trunc(x, base, d) - 1, D, base, d))
        # 1 + x is the digits joined (an integer and a pure fraction add
        # without a cut), then its logarithm.
        lines.append(show(function_trunc(mpmath.log, 1 + x, base, d), D, base, d))
    return lines


def main():
    name = sys.argv[1]
    if name == "ext_every_digit":
        # Seed options (60 digits), 60 digits shown.
        lines = []
        for y in ["1e-25", "1e-37", "1e-40", "1e-45", "1e-55", "1e-59", "1e-61"]:
            lines.append(show(exp_trunc(Fraction(y), 10, 60), 60))
        # Powers of machine numbers with extreme numbers on: the exact whole
        # power, as pow gives it (past 2^53 no double holds it).
        lines.append(show(Fraction(3 ** 40), 60))
        lines.append(show(Fraction(2 ** 70), 60))
        lines.append("1.844674407800452E+19")  # repr(4294967296.0 * 4294967297.0)
        lines += ["2147483648"] * 3  # -(-2^31) in 64 bits
        m = 1000000007
        lines.append(show(Fraction(pow(3, 1047952, m) * pow(7, 591525, m) % m), 60))
        lines.append(show(Fraction((pow(3, 1047952, m) + 1) % m), 60))
        print("\n".join(lines))
    elif name == "ext_every_digit_power":
        # Every option at 200 digits, NoIntegerDegreeExact 60, 300 digits shown.
        # The cut quotients 1/3 and 1000/3 are read as those fractions.
        print(show(pow_trunc(Fraction(2), Fraction(1, 3), 10, 200), 300))
        print(show(pow_trunc(Fraction(10), Fraction(1000, 3), 10, 200), 300))
        print(show(Fraction(32), 300))  # 4^2.5 = 32 exactly
    elif name.startswith("ext_tiny_decimal_"):
        # ext_tiny_decimal_<base>_<digits>
        base, d = (int(v) for v in name[len("ext_tiny_decimal_"):].split("_"))
        args = {50: ["3e-30", "3e-45", "-7e-40", "3e-55"], 500: ["1e-500", "3e-500", "7e-550"],
                5000: ["1e-2656", "3e-3000", "1e-3652"]}[d]
        print("\n".join(tiny_decimal(base, d, args, 30)))
    elif name.startswith("ext_every_digit_base"):
        base = int(name[len("ext_every_digit_base"):])
        print("\n".join(base_digits(name, base, 110)))
    else:
        raise SystemExit("unknown script " + name)


if __name__ == "__main__":
    main()
