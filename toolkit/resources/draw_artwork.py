#!/usr/bin/python3
"""Draws the toolkit's artwork: the four dialog icons and the two product-information
button icons (PNG), and the logo (SVG).

Run from anywhere:  /usr/bin/python3 toolkit/resources/draw_artwork.py
It rewrites the files beside this script. Needs Debian's python3-pil.

The icons are 32-bit RGBA at double resolution (the toolkit draws them at half
size). Each is drawn four times larger than its final size and scaled down, which
gives smooth edges without relying on the drawing library's antialiasing.
"""

import math
import os

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
OVERSAMPLE = 4


def canvas(width, height):
    image = Image.new("RGBA", (width * OVERSAMPLE, height * OVERSAMPLE), (0, 0, 0, 0))
    return image, ImageDraw.Draw(image)


def scaled(values):
    return [v * OVERSAMPLE for v in values]


def save(image, width, height, name):
    image = image.resize((width, height), Image.LANCZOS)
    image.save(os.path.join(HERE, name), optimize=True)


def draw_disc(draw, size, fill, rim):
    draw.ellipse(scaled([1, 1, size - 1, size - 1]), fill=rim)
    draw.ellipse(scaled([3, 3, size - 3, size - 3]), fill=fill)


def information_icon():
    image, draw = canvas(48, 48)
    draw_disc(draw, 48, (76, 175, 80, 255), (46, 125, 50, 255))
    white = (255, 255, 255, 255)
    draw.ellipse(scaled([20.5, 9.5, 27.5, 16.5]), fill=white)  # the dot of the i
    draw.rounded_rectangle(scaled([20.5, 20, 27.5, 38]), radius=2 * OVERSAMPLE, fill=white)
    save(image, 48, 48, "information.png")


def warning_icon():
    image, draw = canvas(56, 48)
    rim = (191, 144, 0, 255)
    body = (255, 202, 40, 255)
    draw.polygon(scaled([28, 1, 55, 47, 1, 47]), fill=rim)
    draw.polygon(scaled([28, 5.5, 51.5, 45, 4.5, 45]), fill=body)
    dark = (40, 40, 40, 255)
    draw.rounded_rectangle(scaled([25, 16, 31, 33]), radius=2 * OVERSAMPLE, fill=dark)
    draw.ellipse(scaled([25, 36, 31, 42]), fill=dark)
    save(image, 56, 48, "warning.png")


def error_icon():
    image, draw = canvas(48, 48)
    draw_disc(draw, 48, (229, 57, 53, 255), (170, 30, 30, 255))
    draw.rounded_rectangle(scaled([10, 20.5, 38, 27.5]), radius=2 * OVERSAMPLE, fill=(255, 255, 255, 255))
    save(image, 48, 48, "error.png")


def key_icon():
    image, draw = canvas(220, 96)
    red = (211, 47, 47, 255)
    dark = (150, 25, 25, 255)
    # Bow: a ring at the left.
    draw.ellipse(scaled([6, 14, 74, 82]), fill=dark)
    draw.ellipse(scaled([10, 18, 70, 78]), fill=red)
    draw.ellipse(scaled([26, 34, 54, 62]), fill=(0, 0, 0, 0))
    # Shaft and bit.
    draw.rounded_rectangle(scaled([68, 40, 212, 56]), radius=3 * OVERSAMPLE, fill=red)
    for left in (160, 186):
        draw.rectangle(scaled([left, 54, left + 14, 74]), fill=red)
    save(image, 220, 96, "key.png")


GREY = (160, 160, 160, 255)


def gear_icon():
    """A 28 x 28 grey gear with eight teeth and a hole; drawn tinted, so only alpha matters."""
    image, draw = canvas(28, 28)
    centre, teeth, outer, inner = 14.0, 8, 12.5, 9.5
    points = []
    for i in range(teeth * 4):
        # Each tooth: two points on the outer radius, then two on the root circle.
        angle = 2 * math.pi * (i - 0.5) / (teeth * 4)
        radius = outer if (i % 4) in (0, 1) else inner
        points += [centre + radius * math.sin(angle), centre - radius * math.cos(angle)]
    draw.polygon(scaled(points), fill=GREY)
    draw.ellipse(scaled([centre - 4, centre - 4, centre + 4, centre + 4]), fill=(0, 0, 0, 0))
    save(image, 28, 28, "settings.png")


def help_icon():
    """A 28 x 28 grey question mark; drawn tinted, so only alpha matters."""
    image, draw = canvas(28, 28)
    width = 3.2 * OVERSAMPLE
    # The hook: most of a circle, open at the lower left, then a stem down to the middle.
    draw.arc(scaled([8, 3, 20, 15]), start=150, end=70, fill=GREY, width=int(width))
    draw.line(scaled([17.3, 13.5, 14, 16.5, 14, 19.5]), fill=GREY, width=int(width), joint="curve")
    draw.ellipse(scaled([12, 21.5, 16, 25.5]), fill=GREY)
    save(image, 28, 28, "help.png")


def circle_path(cx, cy, r):
    """One closed circle as two arcs (clockwise)."""
    return "M{0:g} {1:g}a{2:g} {2:g} 0 1 1 0 {3:g}a{2:g} {2:g} 0 1 1 0 {4:g}z".format(cx, cy - r, r, 2 * r, -2 * r)


def logo():
    # Picture mark: three rising bubbles, one filled path.
    bubbles = " ".join(circle_path(cx, cy, r) for cx, cy, r in ((300, 330, 120), (480, 210, 80), (560, 380, 55)))
    # Word mark: the letters of "quorix" as open strokes on one baseline (y 640, x-height 80).
    top, base, tail = 560, 640, 700
    letters = [
        # q: bowl and descender
        "M130 600a40 40 0 1 0 80 0a40 40 0 1 0 -80 0M210 {0} V{1}".format(top, tail),
        # u
        "M240 {0} V610a30 30 0 0 0 60 0V{0}M300 {0} V{1}".format(top, base),
        # o
        "M330 600a40 40 0 1 0 80 0a40 40 0 1 0 -80 0",
        # r
        "M430 {0} V{1}M430 595a40 40 0 0 1 55 -35".format(base, top),
        # i: stem and dot
        "M510 {0} V{1}M510 525 V527".format(top, base),
        # x
        "M545 {0} L615 {1}M615 {0} L545 {1}".format(top, base),
    ]
    quorix = "".join(letters)
    svg = (
        '<svg xmlns="http://www.w3.org/2000/svg" width="800" height="800" viewBox="0 0 800 800">\n'
        # An invisible frame keeps the drawing's bounds at the whole 800 x 800 square.
        '  <rect id="frame" width="800" height="800" fill="none"/>\n'
        '  <path id="bubbles" fill="#ffa500" d="{0}"/>\n'
        '  <path id="quorix" fill="none" stroke="#808080" stroke-width="22" stroke-linecap="round"'
        ' stroke-linejoin="round" d="{1}"/>\n'
        "</svg>\n"
    ).format(bubbles, quorix)
    with open(os.path.join(HERE, "logo.svg"), "w", encoding="ascii") as out:
        out.write(svg)


if __name__ == "__main__":
    information_icon()
    warning_icon()
    error_icon()
    key_icon()
    gear_icon()
    help_icon()
    logo()
