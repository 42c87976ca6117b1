#!/usr/bin/python3
"""Date serials of workbook moments and the moment each reads back as, for
the table of WorkbookDates.ASerialReadsAsTheRoundestMomentItHolds.

A serial is the double nearest the exact number of days since the date
system's first day (Python's float of a Fraction rounds once). It reads as
the moment of its day whose nearest serial it is with the most zeros at the
end of its microseconds, then the nearest to it."""
from fractions import Fraction

MICROS_PER_DAY = 86400 * 10**6
UNIX_DAY = {False: 25569, True: 24107}  # 1970-01-01 in the 1900 and 1904 systems

ROWS = [
    (253402300799, 0, False),  # 9999-12-31 23:59:59
    (253402300799, 498999, False),
    (253402300799, 499000, False),
    (253402300799, 499017, False),
    (253402300799, 498999, True),
    (4102444800, 2, False),  # 2100-01-01 00:00:00.000002
    (4102444800, 3, False),
    (95631883200, 123456, False),  # 5000-06-15 12:00:00.123456
    (1735689599, 600000, False),  # 2024-12-31 23:59:59.6
]


def serial(day, micros):
    return float(day + Fraction(micros, MICROS_PER_DAY))


def read_micros(day, s):
    exact = (Fraction(s) - day) * MICROS_PER_DAY
    nearest = round(exact)
    held = [m for m in range(nearest - 100, nearest + 101) if 0 <= m < MICROS_PER_DAY and serial(day, m) == s]
    if nearest not in held:
        return nearest

    def zeros(m):
        z = 0
        while z < 6 and m % 10 ** (z + 1) == 0:
            z += 1
        return z

    return min(held, key=lambda m: (-zeros(m % 10**6 if m % 10**6 else 10**6), abs(m - exact))) % 10**6


for seconds, micros, d1904 in ROWS:
    day = seconds // 86400 + UNIX_DAY[d1904]
    m = seconds % 86400 * 10**6 + micros
    s = serial(day, m)
    print(f"        {{{seconds}, {micros}, {'true' if d1904 else 'false'}, {s!r}, {read_micros(day, s)}}},")
