# 3,000 rounds of additions and subtractions of 101,000-digit numbers in
# Python's decimal: a running total, a fresh sum, a fresh difference, a
# running difference (every result exact: the precision holds every digit)
from decimal import Decimal, getcontext

getcontext().prec = 120000
a = Decimal(3) ** 211700
b = Decimal(7) ** 119500 / Decimal(2) ** 1000
s = a
t = a * 4000
for i in range(3000):
    s = s + b
    c = a + b
    d = a - b
    t = t - b
for x in (s, c, d, t):
    # as the script shows it: every digit, one before the point, the exponent after E
    print(format(x.normalize(), "E"))
