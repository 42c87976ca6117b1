# fib(25) and tak(21, 14, 7) written with locals (each call's results
# stored, then returned), and gcd and an iterative fib in while and for
# loops with locals, run 20,000 times
def fib(n):
    if n < 2:
        return n
    a = fib(n - 1)
    b = fib(n - 2)
    return a + b


def tak(x, y, z):
    if y >= x:
        return z
    a = tak(x - 1, y, z)
    b = tak(y - 1, z, x)
    c = tak(z - 1, x, y)
    return tak(a, b, c)


def gcd(a, b):
    while b != 0:
        t = a % b
        a = b
        b = t
    return a


def fibi(n):
    a = 0
    b = 1
    i = 0
    while i < n:
        t = a + b
        a = b
        b = t
        i += 1
    return a


def loops(rounds):
    s = 0
    k = 0
    while k < rounds:
        s += gcd(1071 + k, 462) + fibi(30) % 7
        k += 1
    return s


print(str(fib(25)) + " " + str(tak(21, 14, 7)) + " " + str(loops(20000)))
