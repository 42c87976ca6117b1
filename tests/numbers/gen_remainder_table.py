#!/usr/bin/env python3
"""Expected remainders of extreme numbers, from decimal and fractions.

Writes remainder_table.inc: rows of the digit types a row holds in (a mask,
bit t for digit type t: 0 decimal, 1 base 16, 2 base 256, 3 base 65536,
4 base 2^32), the mantissa form the operands are read in (0 plain, 1 with
an int exponent), the dividend and the divisor as decimal texts, and the
remainder a - b trunc(a / b), with the sign of a, as an exact decimal text.

- The operand pairs of the General Decimal Arithmetic test cases of the
  remainder operation (remainder.decTest, as Python's test suite holds
  it), every one with finite operands and a divisor other than 0; the
  texts are written here because the file need not be on the machine.
  Our remainder has no precision: a case the test cases call
  "Division_impossible" (an integer quotient past 9 digits) has its exact
  remainder too. Decimal operands are exact in base 10 only; those rows
  hold in digit type 0. The expected remainder is Python's decimal at a
  precision past every operand's digits, checked against fractions.
- Operands of 2^-k steps (every one exact in every digit type) in every
  digit type: whole numbers, numbers with up to 128 binary places, divisors
  far below 1, from a seeded generator; expected from fractions.
- Operands whose exponent puts their digits far apart (1E+999999999 % 7):
  read with an int exponent, decimal only; expected by modular powers.
"""
import random
import re
from decimal import Decimal, getcontext, localcontext
from fractions import Fraction

SEED = 40741
random.seed(SEED)
# Exponents as far as the test cases take them.
getcontext().Emax = 10**10
getcontext().Emin = -10**10

ALL_TYPES = 0b11111

# remainder.decTest: (dividend, divisor) of every finite case with a
# divisor other than 0, duplicates left out.
DECTEST_PAIRS = [
    ("1", "1"), ("2", "1"), ("1", "2"), ("2", "2"), ("0", "1"), ("0", "2"), ("1", "3"), ("2", "3"), ("3", "3"),
    ("2.4", "1"), ("2.4", "-1"), ("-2.4", "1"), ("-2.4", "-1"), ("2.40", "1"), ("2.400", "1"), ("2.4", "2"),
    ("2.400", "2"), ("2.", "2"), ("20", "20"), ("187", "187"), ("5", "2"), ("5", "2.0"), ("5", "2.000"),
    ("5", "0.200"), ("1", "4"), ("1", "8"), ("1", "16"), ("1", "32"), ("1", "64"), ("1", "-2"), ("1", "-4"),
    ("1", "-8"), ("1", "-16"), ("1", "-32"), ("1", "-64"), ("-1", "2"), ("-1", "4"), ("-1", "8"), ("-1", "16"),
    ("-1", "32"), ("-1", "64"), ("-1", "-2"), ("-1", "-4"), ("-1", "-8"), ("-1", "-16"), ("-1", "-32"),
    ("-1", "-64"), ("999999999", "1"), ("999999999.4", "1"), ("999999999.5", "1"), ("999999999.9", "1"),
    ("999999999.999", "1"), ("99999999", "1"), ("9999999", "1"), ("999999", "1"), ("99999", "1"), ("9999", "1"),
    ("999", "1"), ("99", "1"), ("9", "1"), ("0.", "1"), (".0", "1"), ("0.00", "1"), ("0.00E+9", "1"),
    ("0.00E+3", "1"), ("0.00E+2", "1"), ("0.00E+1", "1"), ("0.00E+0", "1"), ("0.00E-0", "1"), ("0.00E-1", "1"),
    ("0.00E-2", "1"), ("0.00E-3", "1"), ("0.00E-4", "1"), ("0.00E-5", "1"), ("0.00E-6", "1"), ("0.0000E-50", "1"),
    ("0", "-1"), ("0.0", "1"), ("0.0", "-1"), ("-0", "1"), ("-0", "-1"), ("-0.0", "1"), ("-0.0", "-1"), ("0.5", "2"),
    ("0.5", "2.1"), ("0.5", "2.01"), ("0.5", "2.001"), ("0.50", "2"), ("0.50", "2.01"), ("0.50", "2.001"),
    ("1", "5"), ("1", "6"), ("1", "7"), ("1", "9"), ("1", "10"), ("3", "1"), ("4", "1"), ("5", "1"), ("6", "1"),
    ("7", "1"), ("8", "1"), ("10", "1"), ("0.4", "1.020"), ("0.50", "1.020"), ("0.51", "1.020"), ("0.52", "1.020"),
    ("0.6", "1.020"), ("-0.4", "1.020"), ("-0.50", "1.020"), ("-0.51", "1.020"), ("-0.52", "1.020"),
    ("-0.6", "1.020"), ("1E+2", "1.00"), ("1", "1e999999999"), ("1", "0.9e999999999"), ("1", "0.99e999999999"),
    ("1", "0.999999999e999999999"), ("9e999999999", "1"), ("9.9e999999999", "1"), ("9.99e999999999", "1"),
    ("9.99999999e999999999", "1"), ("0.1", "9e-999999999"), ("0.1", "99e-999999999"), ("0.1", "999e-999999999"),
    ("0.1", "9e-999999998"), ("0.1", "99e-999999998"), ("0.1", "999e-999999998"), ("0.1", "999e-999999997"),
    ("0.1", "9999e-999999997"), ("0.1", "99999e-999999997"), ("5", "5"), ("13", "10"), ("13", "50"), ("13", "100"),
    ("13", "1000"), (".13", "1"), ("0.133", "1"), ("0.1033", "1"), ("1.033", "1"), ("10.33", "1"), ("10.33", "10"),
    ("103.3", "1"), ("133", "10"), ("1033", "10"), ("1033", "50"), ("101.0", "3"), ("102.0", "3"), ("103.0", "3"),
    ("1", "0.3"), ("1", "0.30"), ("1", "0.300"), ("1", "0.3000"), ("1.0", "0.3"), ("1.00", "0.3"), ("1.000", "0.3"),
    ("1.0000", "0.3"), ("0.5", "0.5000001"), ("0.5", "0.50000001"), ("0.5", "0.500000001"), ("0.5", "0.5000000001"),
    ("0.5", "0.50000000001"), ("0.5", "0.4999999"), ("0.5", "0.49999999"), ("0.5", "0.499999999"),
    ("0.5", "0.4999999999"), ("0.5", "0.49999999999"), ("0.5", "0.499999999999"), ("0.03", "7"), ("4.1", "2"),
    ("4.01", "2"), ("4.001", "2"), ("4.0001", "2"), ("4.00001", "2"), ("4.000001", "2"), ("4.0000001", "2"),
    ("1.2", "0.7345"), ("0.8", "12"), ("0.8", "0.2"), ("0.8", "0.3"), ("0.800", "12"), ("0.800", "1.7"),
    ("12345678900000", "12e+12"), ("12345", "1"), ("12345", "1.0001"), ("12345", "1.001"), ("12345", "1.01"),
    ("12345", "1.1"), ("12355", "4"), ("12345", "4"), ("12355", "4.0001"), ("12345", "4.0001"), ("12345", "4.9"),
    ("12345", "4.99"), ("12345", "4.999"), ("12345", "4.9999"), ("12345", "5"), ("12345", "5.0001"),
    ("12345", "5.001"), ("12345", "5.01"), ("12345", "5.1"), ("0.5", "1"), ("0.55", "1"), ("0.555", "1"),
    ("0.5555", "1"), ("0.55555", "1"), ("0.555555", "1"), ("0.5555555", "1"), ("0.55555555", "1"),
    ("0.555555555", "1"), ("-1", "1"), ("1", "-1"), ("-1", "-1"), ("-0.00", "1"), ("12345678000", "100"),
    ("1", "12345678000"), ("1234567800", "10"), ("1", "1234567800"), ("1234567890", "10"), ("1", "1234567890"),
    ("1234567891", "10"), ("1", "1234567891"), ("12345678901", "100"), ("1", "12345678901"), ("1234567896", "10"),
    ("1", "1234567896"), ("100000000.0", "1"), ("100000000.4", "1"), ("100000000.5", "1"), ("100000000.9", "1"),
    ("100000000.999", "1"), ("100000003", "5"), ("10000003", "5"), ("1000003", "5"), ("100003", "5"), ("10003", "5"),
    ("1003", "5"), ("103", "5"), ("13", "5"), ("123.0e1", "10000000000000000"), ("1230", "10000000000000000"),
    ("12.3e2", "10000000000000000"), ("1.23e3", "10000000000000000"), ("123e1", "10000000000000000"),
    ("123e1", "1000000000000000"), ("123e1", "100000000000000"), ("123e1", "10000000000000"),
    ("123e1", "1000000000000"), ("123e1", "100000000000"), ("123e1", "10000000000"), ("123e1", "1000000000"),
    ("123e1", "100000000"), ("1230", "100000000"), ("123e1", "10000000"), ("123e1", "1000000"), ("123e1", "100000"),
    ("123e1", "10000"), ("123e1", "1000"), ("123e1", "100"), ("123e1", "10"), ("123e1", "1"),
    ("123e1", "20000000000000000"), ("123e1", "2000000000000000"), ("123e1", "200000000000000"),
    ("123e1", "20000000000000"), ("123e1", "2000000000000"), ("123e1", "200000000000"), ("123e1", "20000000000"),
    ("123e1", "2000000000"), ("123e1", "200000000"), ("123e1", "20000000"), ("123e1", "2000000"),
    ("123e1", "200000"), ("123e1", "20000"), ("123e1", "2000"), ("123e1", "200"), ("123e1", "20"), ("123e1", "2"),
    ("123e1", "50000000000000000"), ("123e1", "5000000000000000"), ("123e1", "500000000000000"),
    ("123e1", "50000000000000"), ("123e1", "5000000000000"), ("123e1", "500000000000"), ("123e1", "50000000000"),
    ("123e1", "5000000000"), ("123e1", "500000000"), ("123e1", "50000000"), ("123e1", "5000000"),
    ("123e1", "500000"), ("123e1", "50000"), ("123e1", "5000"), ("123e1", "500"), ("123e1", "50"), ("123e1", "5"),
    ("123e1", "90000000000000000"), ("123e1", "9000000000000000"), ("123e1", "900000000000000"),
    ("123e1", "90000000000000"), ("123e1", "9000000000000"), ("123e1", "900000000000"), ("123e1", "90000000000"),
    ("123e1", "9000000000"), ("123e1", "900000000"), ("123e1", "90000000"), ("123e1", "9000000"),
    ("123e1", "900000"), ("123e1", "90000"), ("123e1", "9000"), ("123e1", "900"), ("123e1", "90"), ("123e1", "9"),
    ("123e1", "100000000000000000"), ("123e1", "1000000000000000000"), ("123e1", "10000000000000000000"),
    ("123e1", "100000000000000000000"), ("123e1", "1000000000000000000000"), ("123e1", "10000000000000000000000"),
    ("123e1", "100000000000000000000000"), ("123e1", "1000000000000000000000000"),
    ("123e1", "10000000000000000000000000"), ("123e1", "19999999999999999"), ("123e1", "199999999999999990"),
    ("123e1", "1999999999999999999"), ("123e1", "19999999999999999990"), ("123e1", "199999999999999999999"),
    ("123e1", "1999999999999999999990"), ("123e1", "19999999999999999999999"), ("123e1", "199999999999999999999990"),
    ("123e1", "1999999999999999999999999"), ("123e1", "19999999999999999999999990"), ("1e1", "10000000000000000"),
    ("1e1", "100000000000000000"), ("1e1", "1000000000000000000"), ("1e1", "10000000000000000000"),
    ("1e1", "100000000000000000000"), ("1e1", "1000000000000000000000"), ("1e1", "10000000000000000000000"),
    ("1e1", "100000000000000000000000"), ("1e1", "1000000000000000000000000"), ("1e1", "10000000000000000000000000"),
    ("123e1", "1000E999999"), ("+1.23456789012345E-0", "9E+999999999"), ("9E+999999999", "+0.23456789012345E-0"),
    ("+0.100", "9E+999999999"), ("9E-999999999", "+9.100"), ("-1.23456789012345E-0", "9E+999999999"),
    ("9E+999999999", "-0.83456789012345E-0"), ("-0.100", "9E+999999999"), ("9E-999999999", "-9.100"),
]


def plain_cells(text):
    """The digit cells a decimal text takes written without exponent."""
    t = Decimal(text).as_tuple()
    return max(len(t.digits) + t.exponent, 1) - min(t.exponent, 0)


# A text past this many cells is read in exponent form: written out it
# would hold a billion digits.
MAX_PLAIN_CELLS = 5000


def reader_text(text):
    """The text as the reader of numbers takes it (no leading plus)."""
    text = text.lstrip("+")
    if re.fullmatch(r"-?\d*\.?\d*([eE][-+]?\d+)?", text):
        return text
    raise ValueError(text)


def exact_text(v):
    """An exact rational with a finite decimal expansion, written out."""
    sign = "-" if v < 0 else ""
    v = abs(v)
    whole = v.numerator // v.denominator
    rest = v - whole
    digits = ""
    while rest:
        rest *= 10
        d = rest.numerator // rest.denominator
        digits += str(d)
        rest -= d
    return sign + str(whole) + ("." + digits if digits else "")


def fraction_remainder(a, b):
    q = abs(a) // abs(b)
    r = abs(a) - q * abs(b)
    return -r if a < 0 else r


def decimal_remainder(a, b):
    """a % b in Python's decimal (the sign of a), at a precision past the
    digits of both operands so that no digit of the quotient is lost."""
    with localcontext() as ctx:
        ctx.prec = 20000
        ctx.Emax = 10**9
        ctx.Emin = -10**9
        return Decimal(a) % Decimal(b)


def far_remainder(a, b):
    """a % b for decimal operands whose exponents lie far apart: with
    a = ma 10^ea and b = mb 10^eb, ea - eb large, the remainder is
    10^eb ((ma 10^(ea - eb)) mod mb); a below b in magnitude is a itself."""
    ta, tb = Decimal(a).as_tuple(), Decimal(b).as_tuple()
    ma = int("".join(map(str, ta.digits))) * (-1 if ta.sign else 1)
    mb = int("".join(map(str, tb.digits)))
    ea, eb = ta.exponent, tb.exponent
    if abs(Decimal(a)) < abs(Decimal(b)):
        return Decimal(a)
    assert ea >= eb
    r = abs(ma) * pow(10, ea - eb, mb) % mb
    return Decimal((1 if ma < 0 else 0, tuple(map(int, str(r))) if r else (0,), eb)) if r else Decimal(0)


def decimal_text(d):
    """A decimal result as an exact text (exponent form for one past the
    plain cells)."""
    if d == 0:
        return "0"
    d = d.normalize() if d.as_tuple().exponent > 0 else d
    t = d.as_tuple()
    if plain_cells(str(d)) > MAX_PLAIN_CELLS:
        digits = "".join(map(str, t.digits)).rstrip("0") or "0"
        exponent = t.exponent + len("".join(map(str, t.digits))) - len(digits)
        return ("-" if t.sign else "") + digits + "E" + str(exponent)
    return exact_text(Fraction(d))


def dyadic(bits_before, places):
    """A random number m 2^-places with about bits_before integer bits."""
    m = random.getrandbits(bits_before + places)
    return Fraction(m, 2**places) * random.choice([-1, 1])


rows = []
for a, b in DECTEST_PAIRS:
    ra, rb = reader_text(a), reader_text(b)
    far = plain_cells(ra) > MAX_PLAIN_CELLS or plain_cells(rb) > MAX_PLAIN_CELLS
    if far:
        r = far_remainder(ra, rb)
    else:
        r = decimal_remainder(ra, rb)
        assert Fraction(r) == fraction_remainder(Fraction(Decimal(ra)), Fraction(Decimal(rb))), (a, b)
    rows.append((1, 1 if far else 0, ra, rb, decimal_text(r)))

# The remainders the value operators met wrongly: a dividend or a divisor
# with a fraction, a divisor below 1.
for a, b in [("7.5", "2"), ("-7.5", "2"), ("7.5", "-2"), ("12345", "4.99"), ("10", "0.3"), ("-10", "0.3"),
             ("1", "0.0003"), ("0.0007", "0.0003"), ("123456789012345678901234567890.123", "0.007")]:
    rows.append((1, 0, a, b, decimal_text(decimal_remainder(a, b))))

# Operands far apart by their exponents, beyond the digits one number holds.
for a, b in [("1E+3000000", "7"), ("-3E+2500000", "1.1"), ("9E+999999999", "0.23456789012345"),
             ("0.1", "9E-999999999"), ("123456789E+400000000", "98765432109876543210"), ("5", "3E+700000000")]:
    rows.append((1, 1, a, b, decimal_text(far_remainder(a, b))))

# 2^-k steps, exact in every digit type.
for _ in range(60):
    a = dyadic(random.choice([0, 8, 40, 100]), random.choice([0, 1, 5, 33, 64, 128]))
    b = dyadic(random.choice([0, 0, 3, 20, 64]), random.choice([0, 2, 17, 60, 100]))
    if b == 0:
        b = Fraction(1, 2**40)
    rows.append((ALL_TYPES, 0, exact_text(a), exact_text(b), exact_text(fraction_remainder(a, b))))
for a, b in [(Fraction(15, 2), Fraction(2)), (Fraction(-15, 2), Fraction(-2)), (Fraction(10), Fraction(3, 8)),
             (Fraction(1), Fraction(1, 2**100)), (Fraction(2**70 + 1, 2**20), Fraction(3, 2**64))]:
    rows.append((ALL_TYPES, 0, exact_text(a), exact_text(b), exact_text(fraction_remainder(a, b))))

with open("remainder_table.inc", "w") as f:
    f.write("// Generated by gen_remainder_table.py (seed %d); do not edit.\n" % SEED)
    for mask, mantissa, a, b, r in rows:
        f.write('{%d, %d, "%s", "%s", "%s"},\n' % (mask, mantissa, a, b, r))
