#!/usr/bin/python3
"""Expected axis labels of a graph, in exact arithmetic (fractions.Fraction).

For a range xmin..xmax with d divisions the major step is
(xmax - xmin) / (2 d), and the tick i steps from the crossing has the value
centre + i * step. Every label of an axis has its last digit at the same
place 10^-n: the coarsest place at which a rounding cannot move a label by
more than a hundredth of a step (1/2 * 10^-n <= step / 100), found here by
trying every place from 10^400 down. n is negative for large steps (the
last digit in the tens, thousands, ... place). No place is finer than the
15 digits a double holds for certain of the axis's larger magnitude (step
or centre): n <= 14 - floor(log10(that magnitude)).

The label is the tick's value rounded to nearest at max(n, 0) decimals,
trailing zeros after the point cut, "-0" read as "0", when that rounded
value is 0 or lies from 1E-4 to 5000 in magnitude. Otherwise (above 5000,
or below 1E-4, where a plain text would be a row of zeros) it is written in
exponent form ("1.43E+14", "-3.33E-21"): the value rounded at the place
10^-n, keeping at least its first significant digit and at most 15, the
mantissa's trailing zeros cut.

No row may hold a value within a millionth of a last digit's unit of a tie
(the program rounds the double it computes, which may lie an ulp off the
exact value), nor a step whose bound lies just off a half unit. Where the
values are large against their step (a million steps or more: a narrow
range far from 0), the
doubles the program computes with lie up to 4 units in the last place of
the largest value off the exact ticks (the ends read from text, the
centre, i x step and the sum): no value of such a row may lie that close
to a tie either.

Writes axislabels_table.inc beside this file:
  {what, xmin, xmax, divisions, centre, decimals, first step, {texts}}
"""
from fractions import Fraction
import math
import os

# what, xmin, xmax, divisions, centre (None: the middle of the range),
# steps labelled from .. to
CASES = [
    ("default scale", "-40", "40", 5, None, -4, 4),
    ("divisions 3", "-40", "40", 3, None, -2, 2),
    ("divisions 7", "-40", "40", 7, None, -6, 6),
    ("divisions 7 zoomed out", "-80", "80", 7, None, -6, 6),
    ("divisions 7 as y, wider than x", "-40", "40", 7, None, -12, 12),
    ("a range of 1, divisions 3", "-0.5", "0.5", 3, None, -2, 2),
    ("tenths", "-1", "1", 10, None, -9, 9),
    ("exponent form", "-40000", "40000", 5, None, -4, 4),
    ("exponent form with a fraction", "-7777", "7777", 3, None, -2, 2),
    ("range 0 to 10", "0", "10", 5, None, -4, 4),
    ("a y centre between ticks", "0", "10", 5, "2.5", -4, 4),
    ("binary values", "1.5", "3.25", 5, None, -4, 4),
    ("a dragged centre", "-36.85841", "43.14159", 5, "3.14159", -4, 4),
    ("millionths", "0.000001", "0.000003", 4, None, -3, 3),
    ("a step of 0.05", "-0.5", "0.5", 10, "0.01234", -9, 9),
    # Large and tiny ranges: the same rule, in exponent form.
    ("1E+15, divisions 7", "-1E+15", "1E+15", 7, None, -13, 13),
    ("1E+39, beyond single precision", "-1E+39", "1E+39", 5, None, -9, 9),
    ("1E+300", "-1E+300", "1E+300", 5, None, -9, 9),
    ("1E-20", "-1E-20", "1E-20", 5, None, -9, 9),
    ("1E-300", "-1E-300", "1E-300", 5, None, -9, 9),
    ("large, off the origin", "9E+20", "1.1E+21", 4, None, -7, 7),
    ("tiny, off the origin", "0.00001", "0.00003", 4, None, -7, 7),
    ("either side of 1E-4", "-0.0004", "0.0004", 5, None, -9, 9),
    ("a centre finer than the last place", "-994000", "1006000", 1, None, -2, 2),
    # Narrow ranges far from 0, as narrow as a grid of their size is drawn
    # (a step of 10^4 units in the last place of the largest value).
    ("narrow at 1E+15", "1E+15", "1000000000017500", 7, None, -6, 6),
    ("narrow at 1", "1", "1.0000000001", 7, None, -6, 6),
    ("narrow at -3E+9", "-3000000000.035", "-3000000000", 3, None, -5, 5),
    # Their y axes, about 0 with the same steps.
    ("narrow at 1E+15, its y axis", "-8750", "8750", 7, "0", -6, 6),
    ("narrow at 1, its y axis", "-5E-11", "5E-11", 7, "0", -6, 6),
    ("narrow at -3E+9, its y axis", "-0.0175", "0.0175", 3, "0", -5, 5),
]

EXPONENT_LIMIT = 5000
TINY_LIMIT = Fraction(1, 10**4)
CERTAIN_DIGITS = 15
MAX_DECIMALS = 330
TIE_MARGIN = Fraction(1, 10**6)


def floor_log10(x):
    """floor(log10(x)) of a positive fraction, exactly."""
    e = 0
    while Fraction(10) ** (e + 1) <= x:
        e += 1
    while Fraction(10) ** e > x:
        e -= 1
    return e


def decimals_of(step, centre):
    bound = abs(step) / 100
    n = -400
    while Fraction(1, 2) * Fraction(10) ** -n > bound:
        n += 1
    for m in (n - 1, n):
        half = Fraction(1, 2) * Fraction(10) ** -m
        assert half == bound or abs(half - bound) > bound * Fraction(1, 10**6), "bound next to a half unit"
    most = min(CERTAIN_DIGITS - 1 - floor_log10(max(abs(step), abs(centre))), MAX_DECIMALS)
    return min(n, most)


def rounded(v, n, noise=Fraction(0), check=True):
    """v rounded to nearest at the place 10^-n, as an integer count of it;
    (when checked) no closer to a tie than noise (in the values' units)
    allows."""
    scaled = v * Fraction(10) ** n
    low = scaled.numerator // scaled.denominator
    rest = scaled - low
    if check:
        margin = max(TIE_MARGIN, noise * Fraction(10) ** n)
        assert margin < Fraction(1, 2), "noise as large as a last digit: %s" % v
        assert rest == 0 or abs(rest - Fraction(1, 2)) > margin, "a value next to a tie: %s" % v
    return low + 1 if rest > Fraction(1, 2) else low


def plain(units, n):
    sign = "-" if units < 0 else ""
    digits = str(abs(units)).rjust(n + 1, "0")
    text = digits[:len(digits) - n] + ("." + digits[len(digits) - n:] if n else "")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return "0" if text == "0" else sign + text


def exponent(v, n, noise):
    e = floor_log10(abs(v))
    # At least the first significant digit, at most 15.
    kept = min(max(e + n, 0), CERTAIN_DIGITS - 1)
    units = rounded(v, kept - e, noise)
    sign = "-" if units < 0 else ""
    digits = str(abs(units))
    shown = len(digits) - 1 - (kept - e)
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    if "." in mantissa:
        mantissa = mantissa.rstrip("0").rstrip(".")
    return "%s%sE%s%d" % (sign, mantissa, "+" if shown >= 0 else "-", abs(shown))


def label(v, n, noise):
    p = max(n, 0)
    # The plain rounding chooses the form; only the form shown must keep
    # off ties.
    shown = abs(Fraction(rounded(v, p, check=False), 10**p))
    if shown > EXPONENT_LIMIT or 0 < shown < TINY_LIMIT:
        return exponent(v, n, noise)
    return plain(rounded(v, p, noise), p)


def main():
    rows = []
    for what, xmin, xmax, divisions, centre, first, last in CASES:
        lo, hi = Fraction(xmin), Fraction(xmax)
        step = (hi - lo) / (2 * divisions)
        c = Fraction(centre) if centre is not None else (lo + hi) / 2
        n = decimals_of(step, c)
        largest = max(abs(lo), abs(hi), abs(c), abs(c + first * step), abs(c + last * step))
        # Only where the values dwarf the step does their rounding come near
        # a label's last digit.
        noise = 4 * Fraction(math.ulp(float(largest))) if largest > 10**6 * abs(step) else Fraction(0)
        texts = [label(c + i * step, n, noise) for i in range(first, last + 1)]
        centre_text = centre if centre is not None else ""
        rows.append('    {"%s", "%s", "%s", %d, "%s", %d, %d, {%s}},' % (
            what, xmin, xmax, divisions, centre_text, n, first, ", ".join('"%s"' % t for t in texts)))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "axislabels_table.inc"), "w") as out:
        out.write("// Generated by gen_axislabels_table.py (exact fractions): do not edit.\n")
        out.write("// {what, x min, x max, divisions, centre (empty: the middle), decimals, first step, texts}\n")
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
