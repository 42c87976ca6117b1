# Takeuchi's function tak(24, 16, 8) by its recursive definition
def tak(x, y, z):
    if y >= x:
        return z
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))


print(tak(24, 16, 8))
