#!/usr/bin/python3
"""Expected results of machine-integer arithmetic of numeric values.

An independent oracle: Python big integers decide overflow by the range of
each class (symmetric signed range, unsigned range of the class width) and
by the range of the subtype a result is computed in (a sum, difference,
product or remainder it does not hold would wrap round it: -10 + 4u), ctypes
gives the two's-complement wrap-around of the result subtype where extreme
numbers are off, and the C library's pow and log (through ctypes) give the
double results, except that 0^0 is 0, as the power of every kind of number
gives it. Division, logarithm and power take each operand by its own value.

One line per case:
  ka a kb b code | decision wa wb | off: type subtype value | on: type subtype value
where "off" is the result with extreme numbers disabled (no overflow rules),
"on" with them enabled and integer overflow falling back to doubles: a sum,
difference, product or remainder the rules judge an overflow that a 64-bit
kind holds is that value in the widened pair's kind, or else in the other
64-bit kind; only one no 64-bit kind holds falls back.
type: I int, D double, E integer division by zero (no value), X a power
past the range of doubles (its sign), Z zero to a negative power (0 and a
warning, as pow gives it).
Doubles are written with float.hex().
"""
import ctypes
import ctypes.util
import sys

libm = ctypes.CDLL(ctypes.util.find_library("m"))
libm.pow.restype = ctypes.c_double
libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
libm.log.restype = ctypes.c_double
libm.log.argtypes = [ctypes.c_double]
libm.fmod.restype = ctypes.c_double
libm.fmod.argtypes = [ctypes.c_double, ctypes.c_double]

INT, UINT, LONG, ULONG, I64, U64 = range(6)
SIGNED = {INT: True, UINT: False, LONG: True, ULONG: False, I64: True, U64: False}
BITS = {INT: 32, UINT: 32, LONG: 32, ULONG: 32, I64: 64, U64: 64}
CTYPE = {INT: ctypes.c_int32, UINT: ctypes.c_uint32, LONG: ctypes.c_int32, ULONG: ctypes.c_uint32,
         I64: ctypes.c_int64, U64: ctypes.c_uint64}

VALUES = {
    INT: [-2**31, -2**31 + 1, -65536, -7, -1, 0, 1, 2, 7, 65536, 2**31 - 1],
    UINT: [0, 1, 2, 7, 65536, 2**31 - 1, 2**31, 2**32 - 1],
    LONG: [-2**31, -2**31 + 1, -2, 0, 3, 2**31 - 1],
    ULONG: [0, 1, 5, 2**31, 2**32 - 1],
    I64: [-2**63, -2**63 + 1, -2**32, -7, -1, 0, 1, 2, 7, 2**32, 2**63 - 1],
    U64: [0, 1, 2, 7, 2**32, 2**63, 2**64 - 1],
}

OPS = {"+": (1.0, 1), "-": (-1.0, -1), "*": (2.0, 2), "/": (-2.0, -2), "%": (-0.5, 0), "^": (3.0, 3),
       "log": (-3.0, -3)}

# Widening of the integer procedure, row by row as the rules list it:
# (left, right) -> (left widened, right widened); None: the kind stays.
WIDEN = {}
_rows = """int int ll ll; int uint ll ull; int long ll ll; int ulong ll ull; int ll ll -; int ull ll -;
uint int ull ll; uint uint ull ull; uint long ll ll; uint ulong ull ull; uint ll ll -; uint ull ull -;
long int ll ll; long uint ll ull; long long ll ll; long ulong ll ull; long ll ll -; long ull ll -;
ulong int ull ll; ulong uint ull ull; ulong long ll ll; ulong ulong ull ull; ulong ll ll -; ulong ull ull -;
ll int - ll; ll uint - ull; ll long - ll; ll ulong - ull; ll ll - -; ll ull - -;
ull int - ll; ull uint - ull; ull long - ll; ull ulong - ull; ull ll - -; ull ull - -"""
_names = {"int": INT, "uint": UINT, "long": LONG, "ulong": ULONG, "ll": I64, "ull": U64}
_rows = _rows.replace(":", "")
for row in _rows.replace("\n", " ").split(";"):
    l, r, wl, wr = row.split()
    WIDEN[(_names[l], _names[r])] = (_names[l] if wl == "-" else _names[wl], _names[r] if wr == "-" else _names[wr])

# Result subtypes (left row, right column).
RESULT = [[0, 1, 2, 3, 4, 5], [4, 1, 2, 3, 4, 5], [4, 2, 2, 3, 4, 5],
          [4, 3, 3, 3, 4, 5], [4, 4, 4, 4, 4, 5], [5, 5, 5, 5, 5, 5]]
# How a power is formed (left row, right column): D the double power, I the
# integer power in 64 bits, T a whole double power truncated to unsigned 64.
POW_FORM = ["DDDDDD", "IDDDDD", "IDDDDD", "IDDDDT", "IIDIID", "DDDDTD"]


def wrap(kind, v):
    return CTYPE[kind](v).value


def holds(kind, v):
    """The subtype's range holds v."""
    bits = BITS[kind]
    if SIGNED[kind]:
        return -2**(bits - 1) <= v < 2**(bits - 1)
    return 0 <= v < 2**bits


def exact(a, b, op):
    """The exact result of the rules' code op (None where it has none)."""
    if op == 1:
        return a + b
    if op == -1:
        return a - b
    if op == 2:
        return a * b
    if op == 0 and b != 0:
        return trunc_rem(a, b)
    return None


def range_class(ka, kb):
    if U64 in (ka, kb):
        return ("u", 64)
    if I64 in (ka, kb):
        return ("s", 64)
    if not SIGNED[ka] or not SIGNED[kb]:
        return ("u", 32)
    return ("s", 32)


def overflows(ka, a, kb, b, op):
    """The class rule of the pair, or a result its subtype does not hold."""
    if class_rule(ka, a, kb, b, op):
        return True
    v = exact(a, b, op)
    return v is not None and not holds(RESULT[ka][kb], v)


def class_rule(ka, a, kb, b, op):
    sign, bits = range_class(ka, kb)
    if sign == "s":
        limit = 2**(bits - 1) - 1
        if op == 1:
            return a != 0 and b != 0 and (a > 0) == (b > 0) and abs(a + b) > limit
        if op == -1:
            if a == 0:
                return abs(b) > limit  # 0 - b is -b: the most negative value has none in range
            return b != 0 and (a > 0) != (b > 0) and abs(a - b) > limit
        if op == 2:
            return abs(a * b) > limit
        if op == -2:
            return b == 0
        return False
    m = 2**bits
    ua, ub = a % m, b % m
    if op == 1:
        return a > 0 and b > 0 and ua + ub > m - 1
    if op == -1:
        return ua < ub  # a negative difference, also from zero
    if op == 2:
        return ua * ub > m - 1
    if op == -2:
        return ub == 0
    return False


def fdiv(x, y):
    x, y = float(x), float(y)
    if y == 0.0:
        if x == 0.0 or x != x:
            return float("nan")
        neg = (x < 0) != (str(y).startswith("-"))
        return float("-inf") if neg else float("inf")
    return x / y


def flog(x):
    x = float(x)
    return libm.log(x)


def dpow(x, y):
    """The double power; 0^0 is 0."""
    if x == 0 and y == 0:
        return 0.0
    return libm.pow(float(x), float(y))


def int_power(x, y):
    """Integer power of values in signed 64 bits; never wrapped."""
    if y == 0:
        return 0.0 if x == 0 else 1.0
    if y < 0:
        return fdiv(1.0, libm.pow(float(x), float(-y)))
    if x in (0, 1):
        return float(x)
    if x == -1:
        return -1.0 if y % 2 else 1.0
    p = 1
    for _ in range(y):
        p *= x
        if p > 2**63 - 1 or p < -2**63:
            return libm.pow(float(x), float(y))
    return float(p)


def trunc_rem(x, y):
    r = abs(x) % abs(y)
    return -r if x < 0 else r


def machine(ka, a, kb, b, opname, exact_remainder=False):
    """Route A on the subtypes as given: (type, subtype, value). The sum,
    difference, product and remainder wrap round the result subtype (the
    remainder of the converted operands; of the values themselves when
    exact_remainder, as with extreme numbers on)."""
    st = RESULT[ka][kb]
    if opname in ("+", "-", "*", "%"):
        x, y = wrap(st, a), wrap(st, b)
        if opname == "+":
            return ("I", st, wrap(st, x + y))
        if opname == "-":
            return ("I", st, wrap(st, x - y))
        if opname == "*":
            return ("I", st, wrap(st, x * y))
        if exact_remainder:
            x, y = a, b
        if y == 0:
            return ("E", 0, 0)
        return ("I", st, wrap(st, trunc_rem(x, y)))
    if opname == "/":
        if (ka, kb) == (LONG, I64):
            if b == 0:
                return ("D", 0, fdiv(a, 0))
            q = abs(a) // abs(b)
            return ("D", 0, float(q if (a < 0) == (b < 0) else -q))
        return ("D", 0, fdiv(a, b))
    if opname == "log":
        q = fdiv(flog(a), flog(b))
        if (ka, kb) == (INT, I64) and q == q and q not in (float("inf"), float("-inf")):
            t = int(q)
            if -2**63 <= t < 2**63:
                return ("I", I64, t)
        return ("D", 0, q)
    if opname == "^":
        form = POW_FORM[ka][kb]
        if a in (1, -1):
            # 1 and -1 have their powers however large the exponent (the
            # double of 2^64 - 1 is even).
            return ("D", 0, -1.0 if a == -1 and b % 2 else 1.0)
        if form == "I":
            p = int_power(a, b)
        elif (ka, kb) == (INT, INT) and b < 0:
            p = fdiv(1.0, libm.pow(float(a), float(-b)))
        else:
            p = dpow(a, b)
        finite = p == p and p not in (float("inf"), float("-inf"))
        # A whole power is made whole in 64 bits; one of a negative
        # exponent keeps its fraction.
        if form == "T" and b >= 0 and finite and -1 < p < 2**64:
            p = float(max(int(p), 0))
        elif (ka, kb) == (INT, I64) and b >= 0 and finite and -2**63 <= int(p) < 2**63:
            p = float(int(p))
        return ("D", 0, p)
    raise ValueError(opname)


def held_in_64_bits(wa, a, wb, b, opname):
    """A sum, difference, product or remainder the rules call an overflow
    that a 64-bit kind holds: the widened pair's kind, else the other 64-bit
    kind (None where neither holds it)."""
    if opname not in ("+", "-", "*", "%") or (opname == "%" and b == 0):
        return None
    v = exact(a, b, OPS[opname][1])
    for kind in (RESULT[wa][wb], I64, U64):
        if holds(kind, v):
            return ("I", kind, v)
    return None


def double_fallback(a, b, opname):
    x, y = float(a), float(b)
    if opname == "+":
        return x + y
    if opname == "-":
        return x - y
    if opname == "*":
        return x * y
    if opname == "/":
        return fdiv(x, y)
    if opname == "log":
        return fdiv(flog(x), flog(y))
    if opname == "^":
        return dpow(x, y)
    return libm.fmod(x, y)


def fmt(result):
    t, st, v = result
    if t == "D":
        return "D 0 " + float(v).hex()
    return "%s %d %d" % (t, st, v)


def main():
    out = sys.stdout
    for ka in range(6):
        for kb in range(6):
            for a in VALUES[ka]:
                for b in VALUES[kb]:
                    for opname, (code, ocode) in OPS.items():
                        off = machine(ka, a, kb, b, opname)
                        decision, wa, wb = 0, ka, kb
                        if overflows(ka, a, kb, b, ocode):
                            if BITS[ka] == 64 and BITS[kb] == 64:
                                decision = 1
                            else:
                                wa, wb = WIDEN[(ka, kb)]
                                decision = 1 if overflows(wa, a, wb, b, ocode) else 0
                        held = held_in_64_bits(wa, a, wb, b, opname) if decision == 1 else None
                        if held is not None:
                            on = held
                        elif decision == 1:
                            on = ("D", 0, double_fallback(a, b, opname))
                        else:
                            on = machine(wa, a, wb, b, opname, exact_remainder=True)
                            # What the rules let through is the exact value.
                            v = exact(a, b, ocode) if opname in "+-*%" else None
                            assert v is None or on == ("I", RESULT[wa][wb], v), (ka, a, kb, b, opname, on)
                        # A power whose double passed the range falls back
                        # to an extreme number as a product past it does
                        # (or gives no value past the size limit): "X" and
                        # the sign of the power. 0 to a negative power is 0
                        # with a warning, as pow gives it, on and off.
                        if opname == "^" and a != 0 and on[0] == "D" and on[2] in (float("inf"), float("-inf")):
                            on = ("X", 0, -1 if on[2] < 0 else 1)
                        if opname == "^" and a == 0 and b < 0:
                            off = on = ("Z", 0, 0)
                        out.write("%d %d %d %d %s | %d %d %d | %s | %s\n" % (
                            ka, a, kb, b, opname, decision, wa, wb, fmt(off), fmt(on)))


if __name__ == "__main__":
    main()
