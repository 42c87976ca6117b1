#!/usr/bin/python3
"""Expected results of the operators of numeric values on two machine
integers of every subtype pair, negative values and both orders included.

The values are Python's integers: with extreme numbers on, every sum,
difference, product and remainder (of the sign of the dividend) is the exact
one, whatever the order of the operands; a quotient is the quotient of the
two values in doubles. Only the kind that holds the value follows the
program's overflow rules (the result subtypes, the widening and the class
rules that gen_overflow_table.py beside this file writes down; no value
comes from them): a result is computed in the result subtype of its pair;
when the class rule fires or that subtype does not hold the exact result,
both operands are widened (a pair already 64-bit is not) and the widened
pair's subtype holds it, or else the other 64-bit subtype does, or else the
overflow goes on as the setting says: a double (D: the operands' doubles
combined), an extreme number (X: the exact value) or nothing (N: a zero of
the left operand's type and one issue). With extreme numbers off a result
wraps round its subtype as the machine's integers do (the operands
converted to it).

& and | give the operation on the two values in two's complement of
unlimited width (Python's & and |), in every setting: a machine integer of
the pair's result subtype when it holds the value, else long long, else
unsigned long long; neither operand changes.

Lines:
  A ka a kb b op | off | dbl | ext | none     the operator (a op b)
  C ka a kb b op | off | dbl | ext | none     the compound form (a op= b)
  B ka a kb b | and | or                      a & b and a | b (every setting)
  R ka a kb b | lt le eq ne gt ge             the comparisons (1 holds)
  S k a | inc off | inc dbl | inc ext | inc none | dec off | dec dbl | dec ext | dec none
                                              ++ and -- (as += 1 and -= 1)
  N k a | off | dbl | ext | none              unary minus (as 0 - a where it
                                              leaves the subtype)
A result is "I st v", "D 0 hex", "E 0 0" (a remainder by zero: zero and its
issue), "X 0 v", "N 0 0" or "?" (not judged: the extreme form of a division
by zero); "U st v" is the left operand left as it is.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_overflow_table as rules  # noqa: E402  (its kind tables only, no values)

INT, UINT, LONG, ULONG, I64, U64 = range(6)
I32MIN, I32MAX, U32MAX = -2**31, 2**31 - 1, 2**32 - 1
I64MIN, I64MAX, U64MAX = -2**63, 2**63 - 1, 2**64 - 1

# Values at the edges of each subtype, negative ones for every signed kind,
# and the small values of the examples (-10 + 4u, -7 % 3u).
VALUES = {
    INT: [I32MIN, -I32MAX, -10, -7, -1, 0, 1, 4, I32MAX],
    UINT: [0, 1, 3, 4, I32MAX, 2**31, U32MAX],
    LONG: [I32MIN, -10, -1, 0, 7, I32MAX],
    ULONG: [0, 1, 4, 2**31, U32MAX],
    I64: [I64MIN, -2**32, I32MIN, -10, -1, 0, 1, 7, I32MAX, U32MAX, I64MAX],
    U64: [0, 1, 4, U32MAX, 10737418238, 2**63, U64MAX],
}

OPS = {"+": 1, "-": -1, "*": 2, "/": -2, "%": 0}


def holds(kind, v):
    bits = 64 if kind in (I64, U64) else 32
    if kind in (INT, LONG, I64):
        return -2**(bits - 1) <= v < 2**(bits - 1)
    return 0 <= v < 2**bits


def wrap(kind, v):
    bits = 64 if kind in (I64, U64) else 32
    v %= 2**bits
    if kind in (INT, LONG, I64) and v >= 2**(bits - 1):
        v -= 2**bits
    return v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def trunc_rem(a, b):
    return a - b * trunc_div(a, b)


def exact(a, b, opname):
    return {"+": a + b, "-": a - b, "*": a * b}[opname] if opname in "+-*" else trunc_rem(a, b)


def quotient(ka, a, kb, b):
    """A quotient in doubles: of the values, or the integer quotient of a
    long by a long long."""
    if b == 0:
        if a == 0:
            return math.nan
        return math.inf if a > 0 else -math.inf
    if (ka, kb) == (LONG, I64):
        return float(trunc_div(a, b))
    return float(a) / float(b)


def double_fallback(a, b, opname):
    x, y = float(a), float(b)
    if opname == "+":
        return x + y
    if opname == "-":
        return x - y
    if opname == "*":
        return x * y
    if opname == "/":
        return quotient(INT, a, INT, b) if y == 0 else x / y
    return math.fmod(x, y)


def fires(ka, a, kb, b, opname):
    """The class rule, or a result the pair's subtype does not hold."""
    if rules.class_rule(ka, a, kb, b, OPS[opname]):
        return True
    if opname == "/" or (opname == "%" and b == 0):
        return False
    return not holds(rules.RESULT[ka][kb], exact(a, b, opname))


def off_result(ka, a, kb, b, opname):
    st = rules.RESULT[ka][kb]
    if opname == "/":
        return ("D", 0, quotient(ka, a, kb, b))
    x, y = wrap(st, a), wrap(st, b)
    if opname == "%":
        return ("E", 0, 0) if y == 0 else ("I", st, wrap(st, trunc_rem(x, y)))
    return ("I", st, wrap(st, exact(x, y, opname)))


def held_in_64_bits(kinds, a, b, opname):
    """The result the rules call an overflow in the widened kinds when a
    64-bit subtype holds it (None otherwise)."""
    if opname == "/" or (opname == "%" and b == 0):
        return None
    v = exact(a, b, opname)
    for kind in (rules.RESULT[kinds[0]][kinds[1]], I64, U64):
        if holds(kind, v):
            return ("I", kind, v)
    return None


def on_results(ka, a, kb, b, opname):
    """(dbl, ext, none): the results with extreme numbers on, by setting."""
    kinds = (ka, kb)
    if fires(ka, a, kb, b, opname):
        widened = (ka, kb) if ka in (I64, U64) and kb in (I64, U64) else rules.WIDEN[(ka, kb)]
        kinds = None if widened == (ka, kb) else widened
        if kinds is not None and fires(kinds[0], a, kinds[1], b, opname):
            kinds = None
        if kinds is None:
            held = held_in_64_bits(widened, a, b, opname)
            if held is not None:
                return held, held, held
    if kinds is not None:
        if opname == "/":
            r = ("D", 0, quotient(ka, a, kb, b))
        elif opname == "%" and b == 0:
            r = ("E", 0, 0)
        else:
            r = ("I", rules.RESULT[kinds[0]][kinds[1]], exact(a, b, opname))
        return r, r, r
    dbl = ("D", 0, double_fallback(a, b, opname))
    # An overflowing division is one by zero: its extreme form is the
    # kernel's error, not judged here.
    ext = ("?", 0, 0) if opname == "/" else ("X", 0, exact(a, b, opname))
    return dbl, ext, ("N", 0, 0)


def results(ka, a, kb, b, opname):
    return (off_result(ka, a, kb, b, opname),) + on_results(ka, a, kb, b, opname)


def bitwise(ka, a, kb, b, opname):
    v = a & b if opname == "&" else a | b
    for kind in (rules.RESULT[ka][kb], I64, U64):
        if holds(kind, v):
            return ("I", kind, v)
    raise ValueError((ka, a, kb, b, opname))


def compound(ka, a, kb, b, opname, r):
    # += and -= of zero leave the left operand as it is (its subtype too).
    if opname in "+-" and b == 0:
        return ("U", ka, a)
    return r


def steps(k, a, opname):
    """++ (opname "+") or -- ("-"): in the number's own subtype, except
    where += 1 or -= 1 would leave it (extreme numbers on)."""
    off = ("I", k, wrap(k, exact(a, 1, opname)))
    if not fires(k, a, INT, 1, opname):
        own = ("I", k, exact(a, 1, opname))
        return off, own, own, own
    return (off,) + on_results(k, a, INT, 1, opname)


def negation(k, a):
    off = ("I", k, wrap(k, -a))
    if holds(k, -a):
        own = ("I", k, -a)
        return off, own, own, own
    return (off,) + on_results(k, 0, k, a, "-")


def fmt(r):
    t, st, v = r
    if t == "D":
        return "D 0 " + float(v).hex()
    return "%s %d %d" % (t, st, v)


def main():
    out = sys.stdout
    for ka in range(6):
        for kb in range(6):
            for a in VALUES[ka]:
                for b in VALUES[kb]:
                    for opname in OPS:
                        rs = results(ka, a, kb, b, opname)
                        out.write("A %d %d %d %d %s | %s\n" % (ka, a, kb, b, opname, " | ".join(fmt(r) for r in rs)))
                        cs = [compound(ka, a, kb, b, opname, r) for r in rs]
                        out.write("C %d %d %d %d %s | %s\n" % (ka, a, kb, b, opname, " | ".join(fmt(r) for r in cs)))
                    out.write("B %d %d %d %d | %s | %s\n" % (ka, a, kb, b, fmt(bitwise(ka, a, kb, b, "&")),
                                                             fmt(bitwise(ka, a, kb, b, "|"))))
                    rel = [a < b, a <= b, a == b, a != b, a > b, a >= b]
                    out.write("R %d %d %d %d | %s\n" % (ka, a, kb, b, " ".join(str(int(x)) for x in rel)))
    for k in range(6):
        for a in VALUES[k]:
            rs = steps(k, a, "+") + steps(k, a, "-")
            out.write("S %d %d | %s\n" % (k, a, " | ".join(fmt(r) for r in rs)))
            out.write("N %d %d | %s\n" % (k, a, " | ".join(fmt(r) for r in negation(k, a))))


if __name__ == "__main__":
    main()
