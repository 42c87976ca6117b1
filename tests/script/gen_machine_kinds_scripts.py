#!/usr/bin/python3
"""Scripts of the operators of numbers at their kinds' edges, with what they
print, for the plain-call tests (each script runs on both call paths).

The values are Python's: integers (exact sums, differences, products,
remainders with the sign of the dividend; & and | in two's complement of
unlimited width on the whole parts cut toward zero), fractions.Fraction for
integer fractions, and float for what a setting hands to doubles. What the
program's own rules decide is only the kind that holds a value: a whole
number a 64-bit integer holds stays a machine integer (gettype 0, isint 1);
past that an integer overflow goes on as the setting says (0 a double,
gettype 1; 1 an extreme number, gettype 3; 2 the int 0 and a warning); an
integer fraction whose 32-bit fields (whole part, numerator and reduced
denominator) would not hold a result goes on, with extreme numbers on, as an extended fraction (gettype 2) or a double
by the same setting, and is reported (the fraction 0, gettype 0, isint 0)
under "report" or with extreme numbers off; & and | give an extreme number
where an extreme number or an extended fraction takes part, a double where a
double does, else a machine integer. A value is checked as r == the value
written as the script reads numbers (digits, or a double's shortest digits),
so that no line depends on how a number is shown.

Output: cases, each
  == name | ext | overflowIntIndex | overflowDoubleIndex | plain (the plain
     call path takes calls of the script's functions: calls of ints)
  the script's lines
  -- expected
  the lines it prints, then its warnings
"""
from decimal import Decimal
from fractions import Fraction
import math
import sys

L32 = 2**31 - 1

# Script values of every kind a script can make, built from the unsigned
# results of strpos (products of unsigned 32-bit values stay unsigned, and
# past 32 bits widen to unsigned 64 bits), int literals (which widen to
# long long past the int) and the conversions: name -> (statement, kind,
# exact value). Kinds: I a machine
# integer, D a double, F an integer fraction (its fields), G an extended
# fraction, X an extreme number.
PRELUDE = [
    ("s", 's = "abcdefghijklmnopq";', None, None),
    ("u0", 'u0 = strpos(s, "a", 0);', "I", 0),
    ("u1", 'u1 = strpos(s, "b", 0);', "I", 1),
    ("u2", 'u2 = strpos(s, "c", 0);', "I", 2),
    ("u4", 'u4 = strpos(s, "e", 0);', "I", 4),
    ("u65536", "u65536 = (u4 * u4) * (u4 * u4) * (u4 * u4) * (u4 * u4);", "I", 65536),
    ("uMax", "uMax = (u65536 - u1) * (u65536 + u1);", "I", 2**32 - 1),
    ("u32768", "u32768 = u4 * u4 * u4 * u4 * u4 * u4 * u4 * u2;", "I", 2**15),
    ("u31", "u31 = u65536 * u32768;", "I", 2**31),
    ("i6", "i6 = 6;", "I", 6),
    ("im7", "im7 = -7;", "I", -7),
    ("im1", "im1 = -1;", "I", -1),
    ("iMax", "iMax = 2147483647;", "I", L32),
    ("iMin", "iMin = -2147483647;", "I", -L32),
    ("L31", "L31 = 2147483647 + 1;", "I", 2**31),
    ("LMAX", "LMAX = 7 * 7 * 73 * 127 * 337 * 92737 * 649657;", "I", 2**63 - 1),
    ("LMIN", "LMIN = -LMAX - 1;", "I", -2**63),
    ("Lm", "Lm = -2147483647 * 3;", "I", -3 * L32),
    ("UMAX", "UMAX = uMax * (uMax + u2);", "I", 2**64 - 1),
    ("U63", "U63 = u31 * u31 * u2;", "I", 2**63),
    ("d69", "d69 = 6.9;", "D", 6.9),
    ("dm65", "dm65 = -6.5;", "D", -6.5),
    ("d075", "d075 = 0.75;", "D", 0.75),
    ("dBig", "dBig = 1e20;", "D", 1e20),
    ("f75", "f75 = tofraction(7.5);", "F", Fraction(15, 2)),
    ("fm225", "fm225 = tofraction(-2.25);", "F", Fraction(-9, 4)),
    ("f075", "f075 = tofraction(0.75);", "F", Fraction(3, 4)),
    ("g1", 'g1 = tofraction(toextnumber("12345678901234567890.5"));', "G", Fraction(Decimal("12345678901234567890.5"))),
    ("g2", 'g2 = tofraction(toextnumber("-0.75"));', "G", Fraction(-3, 4)),
    ("x6", "x6 = toextnumber(6);", "X", Fraction(6)),
    ("xBig", 'xBig = toextnumber("-123456789012345678901234567890.7");', "X",
     Fraction(Decimal("-123456789012345678901234567890.7"))),
    ("x25", 'x25 = toextnumber("2.5");', "X", Fraction(5, 2)),
]
VALUES = {}


def prelude_lines():
    lines = []
    for name, stmt, kind, value in PRELUDE:
        lines.append(stmt)
        if kind:
            VALUES[name] = (kind, value)
    return lines


def literal(v):
    """A number as a script reads it, exactly: digits, or a terminating
    decimal as an extreme number."""
    v = Fraction(v)
    if v.denominator == 1:
        return "(%d)" % v.numerator if v < 0 else "%d" % v.numerator
    d = v.denominator
    k = 0
    while d % 2 == 0 or d % 5 == 0:
        d //= 2 if d % 2 == 0 else 5
        k += 1
    assert d == 1, v
    return 'toextnumber("%s")' % format(Decimal(v.numerator) / Decimal(v.denominator), "f")


def double_literal(x):
    """A double as the script reads back its shortest digits."""
    r = repr(float(x)).replace("e+", "e")
    return "(%s)" % r if r.startswith("-") else r


def whole(kind, v):
    return None if kind == "D" and not math.isfinite(v) else int(Fraction(v))


def bitwise_case(ext):
    # (enable_extnumber lasts into the next run: the values are made with
    # extreme numbers on in every run.)
    lines = ["enable_extnumber(1);"] + prelude_lines()
    if not ext:
        lines.append("enable_extnumber(0);")
    names = [n for n in VALUES if n not in ("u65536", "u32768", "im1", "u2")]
    out = []
    for n in names:
        lines.append("%s0 = %s;" % (n, n))
    for a in names:
        for b in names:
            ka, va = VALUES[a]
            kb, vb = VALUES[b]
            cells = []
            parts = []
            for op in ("&", "|"):
                x, y = whole(ka, va), whole(kb, vb)
                v = x & y if op == "&" else x | y
                kinds = {ka, kb}
                if kinds & {"G", "X"} and ext:
                    t, isint, lit = 3, 0, literal(v)
                elif kinds & {"G", "X", "D"}:
                    t, isint, lit = 1, 0, double_literal(float(v))
                else:
                    t, isint, lit = 0, 1, literal(v)
                e = "(%s %s %s)" % (a, op, b)
                parts.append('gettype(%s), " ", isint(%s), " ", %s == %s' % (e, e, e, lit))
                cells.append("%d %d 1" % (t, isint))
            lines.append("print(%s);" % ', " | ", '.join(parts))
            out.append(" | ".join(cells))
    # Every operand is as it was, value and kind.
    lines.append("print(%s);" % ", ".join('%s == %s0 && gettype(%s) == gettype(%s0)' % (n, n, n, n) for n in names))
    out.append("1" * len(names))
    # The examples of the bug report, and a parameter read by & and | in a
    # function, on both call paths.
    lines += [
        "k = 12; if ((k & 1) == 0) print(k);",
        'a = 6; b = a | 1; print(a, " ", b);',
        'd = 6.5; e2 = d | 1; print(d, " ", e2);',
        "function f(number x) { y = x & 1; z = x | 2; return x; }",
        "function g(number x) { return (x & 7) + (x | 8) * 16; }",
        "print(%s);" % ", ".join("f(%s) == %s" % (n, n) for n in names),
        'print(g(6), " ", g(-7), " ", g(6.9), " ", g(x6));',
    ]
    out += ["12", "6 7", "6.5 7", "1" * len(names)]
    gs = []
    for v in (6, -7, 6.9, 6):
        w = int(v)
        gs.append(str((w & 7) + (w | 8) * 16))
    out.append(" ".join(gs))
    return lines, out


def fits64(v):
    return -2**63 <= v < 2**64


def trunc_rem(a, b):
    r = abs(a) % abs(b)
    return -r if a < 0 else r


def integer_overflow_case(index):
    lines = prelude_lines()
    names = ["u0", "u1", "uMax", "im1", "iMax", "iMin", "LMAX", "LMIN", "Lm", "UMAX"]
    out, warnings = [], []
    # The same operations on a function's parameters (a warning of the
    # "report" setting would stand at the function's line: there the
    # operators alone).
    calls = index != 2
    if calls:
        lines += ["function plus(number a, number b) { return a + b; }",
                  "function minus(number a, number b) { return a - b; }",
                  "function times(number a, number b) { return a * b; }",
                  "function rest(number a, number b) { return a % b; }"]
    called = {"+": "plus", "-": "minus", "*": "times", "%": "rest"}
    ops = {"+": lambda a, b: a + b, "-": lambda a, b: a - b, "*": lambda a, b: a * b, "%": trunc_rem}
    fops = {"+": lambda a, b: a + b, "-": lambda a, b: a - b, "*": lambda a, b: a * b, "%": math.fmod}
    for a in names:
        for b in names:
            for op in ops:
                x, y = VALUES[a][1], VALUES[b][1]
                if op == "%" and y == 0:
                    continue
                v = ops[op](x, y)
                lines.append("r = %s %s %s;" % (a, op, b))
                if fits64(v):
                    t, lit = 0, literal(v)
                elif index == 0:
                    t, lit = 1, double_literal(fops[op](float(x), float(y)))
                elif index == 1:
                    t, lit = 3, literal(v)
                else:
                    t, lit = 0, "0"
                    warnings.append("warning: overflow without fallback: the result is 0")
                if calls:
                    lines.append('q = %s(%s, %s); print(gettype(r), " ", r == %s, " ", gettype(q), " ", q == %s);'
                                 % (called[op], a, b, lit, lit))
                    out.append("%d 1 %d 1" % (t, t))
                else:
                    lines.append('print(gettype(r), " ", r == %s);' % lit)
                    out.append("%d 1" % t)
    # The sum the other way round is the same value of the same kind.
    lines.append('r1 = LMAX + u1; r2 = u1 + LMAX; print(r1, " ", r2, " ", gettype(r1), gettype(r2));')
    out.append("9223372036854775808 9223372036854775808 00")
    return lines, out + warnings


def fraction_fits(v):
    """An integer fraction holds v: its whole part and, with a fraction
    part, its reduced denominator fit 32 bits."""
    m = abs(Fraction(v))
    w, r = divmod(m.numerator, m.denominator)
    return w <= L32 and (r == 0 or m.denominator <= L32)


def fraction_case(ext, index):
    lines = []
    values = {
        "F1": ("tofraction(2147483647)", Fraction(L32)),
        "F2": ("tofraction(65536)", Fraction(65536)),
        "F3": ("tofraction(0.5)", Fraction(1, 2)),
        "F4": ("tofraction(-2147483647)", Fraction(-L32)),
        "F5": ("tofraction(1.25)", Fraction(5, 4)),
        "F6": ("tofraction(46341)", Fraction(46341)),
    }
    ints = {"i1": 1, "i2": 2}
    for n, (e, _) in values.items():
        lines.append("%s = %s;" % (n, e))
    for n, v in ints.items():
        lines.append("%s = %d;" % (n, v))
    operands = list(values) + list(ints)
    out, warnings = [], []
    ops = {"+": lambda a, b: a + b, "-": lambda a, b: a - b, "*": lambda a, b: a * b, "/": lambda a, b: a / b,
           "%": lambda a, b: a - b * math.trunc(a / b)}

    def value(n):
        return values[n][1] if n in values else Fraction(ints[n])

    def expect(fa, fb, op):
        """(what gettype, isint and the check print, the value to check
        against where it is not the exact one)."""
        v = ops[op](fa, fb)
        if fraction_fits(v):
            return "0 0 1", None
        if ext and index == 0:
            fx = {"+": float(fa) + float(fb), "-": float(fa) - float(fb), "*": float(fa) * float(fb),
                  "/": float(fa) / float(fb), "%": math.fmod(float(fa), float(fb))}[op]
            return "1 0 1", double_literal(fx)
        if ext and index == 1:
            return "2 0 1", None
        return "0 0 1", "0"  # reported

    for a in operands:
        for b in operands:
            if a in ints and b in ints:
                continue
            for op in ops:
                fa, fb = value(a), value(b)
                # (Quotients that do not end as decimals are left out: each
                # value is checked against its decimal digits.)
                if op in "/%" and (fb == 0 or (op == "/" and b in ("F1", "F4", "F6"))):
                    continue
                for compound in (False, True):
                    if compound and (a in ints or op == "%"):
                        continue
                    shown, lit = expect(fa, fb, op)
                    v = ops[op](fa, fb)
                    lines.append(("r = %s; r %s= %s;" if compound else "r = %s %s %s;") % (a, op, b))
                    if lit == "0":
                        warnings.append("warning: fraction overflow without fallback: the result is 0")
                    lines.append('print(gettype(r), " ", isint(r), " ", r == %s);' % (lit or literal(v)))
                    out.append(shown)
    # ++ and -- are + 1 and - 1: only a value the fields do not hold leaves
    # them.
    for n in values:
        for step, sign in (("++", 1), ("--", -1)):
            fa = value(n)
            v = fa + sign
            shown, lit = expect(fa, Fraction(1), "+" if sign > 0 else "-")
            lines.append("r = %s; r%s;" % (n, step))
            if lit == "0":
                warnings.append("warning: fraction overflow without fallback: the result is 0")
            lines.append('print(gettype(r), " ", isint(r), " ", r == %s);' % (lit or literal(v)))
            out.append(shown)
    return lines, out + warnings


def double_overflow_case(index):
    lines = prelude_lines()
    lines += [
        'x = toextnumber("1e10");',
        "r1 = x * 1e300;",
        "r2 = 1e300 * x;",
        'print(gettype(r1), " ", gettype(r2), " ", r1 == r2, " ", r1 == %s);'
        % ("0" if index == 1 else "1e310"),
        "r3 = 1e300 * 1e300;",
        'print(gettype(r3), " ", r3 == %s);' % ("0" if index == 1 else "1e600"),
    ]
    if index == 1:
        out = ["3 3 1 1", "1 1"]
        out += ["warning: overflow without fallback: the result is 0"] * 3
    else:
        out = ["3 3 1 1", "3 1"]
    return lines, out


def tonumber_case(ext):
    lines = ["enable_extnumber(1);"] + prelude_lines()
    if not ext:
        lines.append("enable_extnumber(0);")
    texts = ["9223372036854775807", "-9223372036854775808", "2147483648", "18446744073709551615", " 12abc", "-7"]
    out = []
    parts = []
    for t in texts:
        v = int(t.strip().rstrip("abc"))
        parts.append('gettype(tonumber("%s")), isint(tonumber("%s")), " ", tonumber("%s") == %s' % (t, t, t, literal(v)))
    lines.append("print(%s);" % ', " ", '.join(parts))
    out.append(" ".join("01 1" for _ in texts))
    # Past 64 bits: an extreme number with extreme numbers on, else a double.
    lines.append('print(gettype(tonumber("18446744073709551616")));')
    out.append("3" if ext else "1")
    return lines, out


def emit(name, ext, int_index, double_index, case, plain=0):
    VALUES.clear()
    lines, out = case
    sys.stdout.write("== %s | %d | %d | %d | %d\n" % (name, ext, int_index, double_index, plain))
    sys.stdout.write("\n".join(lines) + "\n-- expected\n" + "\n".join(out) + "\n")


def main():
    emit("bitwise and, or of every kind in both orders", 1, 1, 0, bitwise_case(True))
    emit("bitwise and, or of every kind without extreme numbers", 1, 1, 0, bitwise_case(False))
    for index in (0, 1, 2):
        emit("integers past 64 bits, overflow setting %d" % index, 1, index, 0, integer_overflow_case(index),
             plain=int(index != 2))
    for ext, index in ((1, 0), (1, 1), (1, 2), (0, 1)):
        emit("fractions past 32 bits, extreme numbers %d, overflow setting %d" % (ext, index), ext, index, 0,
             fraction_case(ext, index))
    for index in (0, 1):
        emit("extreme times double, double overflow setting %d" % index, 1, 1, index, double_overflow_case(index))
    for ext in (1, 0):
        emit("tonumber of whole numbers, extreme numbers %d" % ext, 1, 1, 0, tonumber_case(ext))


if __name__ == "__main__":
    main()
