# pi to 1,000 digits: 16 arctan(1/5) - 4 arctan(1/239) by Machin's series,
# in integers scaled by 10^1010, the digits after the 1,000th cut off
def arccot(x, unity):
    power = unity // x
    total = power
    x2 = x * x
    k = 1
    while power:
        power //= x2
        if k % 2 == 1:
            total -= power // (2 * k + 1)
        else:
            total += power // (2 * k + 1)
        k += 1
    return total


unity = 10 ** 1010
digits = str(16 * arccot(5, unity) - 4 * arccot(239, unity))
print(digits[0] + "." + digits[1:1001])
