#!/usr/bin/python3
"""Expected display texts of doubles (12 and 20 fraction digits), from Python decimal.

The value's shortest decimal text that reads back as the same double
(Python's repr) is read exactly; with n integer digits:
n >= 6 keeps one integer digit and writes the rest as the exponent "E+k";
1 <= n <= 5 keeps the number plain; n = 0 with 8 or more zeros after the
point writes the first significant digit and "E-k"; the fraction is then cut
(not rounded) to D digits. One line per case: value.hex() D text. Doubles
from 1e17 to 1e22 show their shortest digits too, not their binary value
(3.0**40 is 1.2157665459056929E+19 with 20 digits).
"""
import os
import random
from decimal import Decimal

def display(x, D):
    neg = x < 0
    d = Decimal(repr(abs(x)))
    sign, digits, exp = d.normalize().as_tuple() if d != 0 else (0, (0,), 0)
    s = "".join(map(str, digits))
    if exp >= 0:
        ip, fp = s + "0" * exp, ""
    else:
        k = -exp
        s = s.rjust(k + 1, "0") if len(s) <= k else s
        ip, fp = s[:-k], s[-k:]
    ip = ip.lstrip("0")
    fp = fp.rstrip("0")
    n = len(ip)
    if n >= 6:
        frac = (ip[1:] + fp).rstrip("0")[:D]
        text = ip[0] + ("." + frac if frac else "") + "E+" + str(n - 1)
    elif n >= 1:
        text = ip + ("." + fp[:D] if fp else "")
    else:
        z = len(fp) - len(fp.lstrip("0"))
        if fp and z >= 8:
            frac = fp[z + 1:][:D]
            text = fp[z] + ("." + frac if frac else "") + "E-" + str(z + 1)
        elif fp:
            text = "0." + fp[:D]
        else:
            text = "0"
    return ("-" if neg and text != "0" else "") + text


# TV_TEST_SEED draws other random values (the tests' seed variable).
rng = random.Random(int(os.environ.get("TV_TEST_SEED") or 20261214))
values = [1234567.891, 0.000000001234, 0.0001234, 100.0, 12345.678, 123456.0, 1e300, -2.5e-300, 0.1, 3.0,
          -0.5, 99999.99999999, 100000.0, 0.00000001, 0.0000001, 1.7976931348623157e308, 5e-324, 2.0**63]
values += [3.0**40, 2.0**70, 1e17, 1.5e22, 123456789012345678.0, 9.999999999999998e21, -7.0**23, 2.0**60]
for _ in range(300):
    values.append(rng.choice([-1, 1]) * rng.random() * 10 ** rng.randint(-30, 30))
for _ in range(100):
    values.append(rng.choice([-1, 1]) * rng.random() * 10 ** rng.randint(17, 22))
for v in values:
    for D in (12, 20):
        print(v.hex(), D, display(v, D))
