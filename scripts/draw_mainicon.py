#!/usr/bin/python3
"""Draws the program's picture of the About box, data/Images/MainIcon.gif.

The same design as the program icon (resources/icons/drawicons.cpp): a blue
tile with a white T over an orange curve, here 64 pixels square. Drawn four
times larger and reduced, so the edges are smooth; GIF keeps one transparent
colour, so the tile's rounded corners are cut at half coverage.

Needs Debian's python3-pil:  /usr/bin/python3 scripts/draw_mainicon.py
"""
import os
import sys

from PIL import Image, ImageDraw

SIZE = 64
SCALE = 4
DARK_BLUE = (24, 64, 136)
ORANGE = (236, 132, 28)
WHITE = (255, 255, 255)


def bezier(p0, p1, p2, p3, steps=64):
    """Points of a cubic curve."""
    out = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        x = u**3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t**3 * p3[0]
        y = u**3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t**3 * p3[1]
        out.append((x, y))
    return out


def draw():
    big = SIZE * SCALE
    unit = big / 16.0  # the icon's design grid is 16 units wide

    def at(x, y):
        return (x * unit, y * unit)

    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    d.rounded_rectangle([at(0.5, 0.5), at(15.5, 15.5)], radius=3 * unit, fill=DARK_BLUE + (255,))
    curve = [at(x, y) for x, y in bezier((2.0, 13.0), (6.0, 13.0), (9.0, 4.0), (14.0, 3.5))]
    d.line(curve, fill=ORANGE + (255,), width=round(1.6 * unit), joint="curve")
    stroke = round(2.4 * unit)
    d.line([at(4.0, 4.0), at(12.0, 4.0)], fill=WHITE + (255,), width=stroke)
    d.line([at(8.0, 4.0), at(8.0, 13.0)], fill=WHITE + (255,), width=stroke)
    for x, y in ((4.0, 4.0), (12.0, 4.0), (8.0, 13.0)):  # round stroke ends
        cx, cy = at(x, y)
        r = stroke / 2
        d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=WHITE + (255,))
    small = image.resize((SIZE, SIZE), Image.LANCZOS)

    # GIF: a palette of the drawn colours and one transparent index.
    alpha = small.getchannel("A")
    rgb = Image.new("RGB", small.size, DARK_BLUE)
    rgb.paste(small, mask=alpha)
    palette = rgb.quantize(colors=255, method=Image.MEDIANCUT, dither=Image.NONE)
    transparent = 255
    pixels = palette.load()
    mask = alpha.load()
    for y in range(SIZE):
        for x in range(SIZE):
            if mask[x, y] < 128:
                pixels[x, y] = transparent
    return palette, transparent


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "data", "Images", "MainIcon.gif")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    image, transparent = draw()
    temporary = target + ".tmp"
    image.save(temporary, format="GIF", transparency=transparent)
    os.replace(temporary, target)
    print(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
