# 100,000 additions of a 100-digit number in Python's decimal, shown as the
# script shows it (one integer digit, the exponent after E)
from decimal import Decimal, getcontext

getcontext().prec = 200
a = Decimal("1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890.5")
s = Decimal(0)
for i in range(100000):
    s = s + a
print(str(s.normalize()))
