# 3 x 10^5 rounds of text work: a number to text, a join, the length, a search
# and a piece (strpos gives the place after the start, 0 where none is found)
def strpos(text, pattern, start):
    at = text.find(pattern, start)
    return at - start if at >= 0 else 0


total = 0
for i in range(300000):
    t = "item-" + str(i) + "-end"
    total = total + len(t) + strpos(t, "-", 5) + len(t[2:2 + 6])
print(total)
