# the sum of 1/i^2 for i = 1 ... 10^6 in doubles
s = 0.0
for i in range(1, 1000001):
    s = s + 1.0 / i / i
print(s)
