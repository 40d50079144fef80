#!/usr/bin/python3
"""Draws the job table's artwork: the status pies, rings and report icons, the file and
warning icons, and the format and channel badges (PNG strips, frames stacked top to bottom), and the details toggle and the
tool frame's remove and summary buttons (normal image above, pressed image below).

Run from anywhere:  /usr/bin/python3 app/resources/draw_table_artwork.py
It rewrites the PNG files beside this script. Needs Debian's python3-pil.

Everything is 32-bit RGBA at double resolution (the table draws it at half size). The pixel
sizes and frame counts matter: the table model cuts each strip into that many frames, and
the channel badge's frame height sets the height of a row's details line.
"""

import math
import os

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
S = 4  # oversampling

GREEN = (0xc9, 0xff, 0x89, 255)
YELLOW = (0xff, 0xf4, 0xa2, 255)
RED = (0xfc, 0x81, 0x81, 255)
GREY = (0x9c, 0x9c, 0x9c, 255)
PALE = (0xdd, 0xdd, 0xdd, 255)
WHITE = (0xf1, 0xf1, 0xf1, 255)
LIGHT_BLUE = (0x9c, 0xd2, 0xff, 255)


def frame(width, height, paint):
    """One frame of final size width x height, painted oversampled by paint(draw, w, h)."""
    big = Image.new("RGBA", (width * S, height * S), (0, 0, 0, 0))
    paint(ImageDraw.Draw(big), width * S, height * S)
    return big.resize((width, height), Image.LANCZOS)


def stack(frames):
    width, height = frames[0].size
    strip = Image.new("RGBA", (width, height * len(frames)), (0, 0, 0, 0))
    for i, f in enumerate(frames):
        strip.paste(f, (0, i * height))
    return strip


def save(image, name):
    image.save(os.path.join(HERE, name), optimize=True)


def badge(colour):
    def paint(d, w, h):
        d.rounded_rectangle([S, S, w - 1 - S, h - 1 - S], radius=5 * S, fill=colour)
    return paint


def file_icon(outline, fill):
    """A sheet with a folded corner; the sheet leaves room at both sides."""
    def paint(d, w, h):
        x0, x1, y0, y1 = w * 0.2, w * 0.8, S * 1.5, h - S * 1.5
        fold = (x1 - x0) * 0.3
        sheet = [(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)]
        d.polygon(sheet, fill=fill, outline=None)
        d.line(sheet + [sheet[0]], fill=outline, width=2 * S, joint="curve")
        d.line([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], fill=outline, width=2 * S)
    return paint


def ring(d, w, h):
    d.ellipse([3 * S, 3 * S, w - 1 - 3 * S, h - 1 - 3 * S], outline=GREY, width=3 * S)


def pie(colour, fraction):
    def paint(d, w, h):
        ring(d, w, h)
        box = [7 * S, 7 * S, w - 1 - 7 * S, h - 1 - 7 * S]
        if fraction >= 1.0:
            d.ellipse(box, fill=colour)
        elif fraction > 0.0:
            d.pieslice(box, -90, -90 + 360 * fraction, fill=colour)
        d.ellipse([3 * S, 3 * S, w - 1 - 3 * S, h - 1 - 3 * S], outline=colour if fraction >= 1.0 else GREY,
                  width=3 * S)
    return paint


def report_icon(colour, highlighted):
    def paint(d, w, h):
        x0, x1, y0, y1 = 2 * S, w - 1 - 2 * S, 2 * S, h - 1 - 2 * S
        fill = colour if highlighted else (colour[0], colour[1], colour[2], 0x50)
        d.rounded_rectangle([x0, y0, x1, y1], radius=2 * S, fill=fill, outline=colour, width=2 * S)
        for i in range(4):
            y = y0 + (y1 - y0) * (i + 1.5) / 6
            d.line([(x0 + 4 * S, y), (x1 - 4 * S, y)], fill=(0x28, 0x28, 0x28, 255), width=2 * S)
    return paint


def warning(colour):
    def paint(d, w, h):
        top, bottom = 3 * S, h - 1 - 3 * S
        d.polygon([(w / 2, top), (w - 1 - 3 * S, bottom), (3 * S, bottom)], fill=colour)
        cx = w / 2
        d.rectangle([cx - 2 * S, top + (bottom - top) * 0.35, cx + 2 * S, top + (bottom - top) * 0.7],
                    fill=(0x28, 0x28, 0x28, 255))
        d.ellipse([cx - 2.5 * S, bottom - 8 * S, cx + 2.5 * S, bottom - 3 * S], fill=(0x28, 0x28, 0x28, 255))
    return paint


def details_toggle(pressed):
    """A small triangle: pointing right while the details are closed, down while open."""
    def paint(d, w, h):
        m = 3 * S
        if pressed:
            d.polygon([(m, m * 1.5), (w - m, m * 1.5), (w / 2, h - m * 1.5)], fill=PALE)
        else:
            d.polygon([(m * 1.5, m), (w - m * 1.5, h / 2), (m * 1.5, h - m)], fill=PALE)
    return paint


def side_button(symbol, pressed):
    """A tab of the tool frame's button column with a symbol: "remove" or "summary"."""
    def paint(d, w, h):
        fill = (0x4a, 0x4a, 0x4a, 255) if pressed else (0x36, 0x36, 0x36, 255)
        d.rounded_rectangle([S, S, w - 1 - S, h - 1 - S], radius=4 * S, fill=fill, outline=GREY, width=S)
        cx, cy = w / 2, h / 2
        if symbol == "remove":
            r = w * 0.22
            d.line([(cx - r, cy - r), (cx + r, cy + r)], fill=WHITE, width=4 * S)
            d.line([(cx + r, cy - r), (cx - r, cy + r)], fill=WHITE, width=4 * S)
        else:
            x0, x1, y0, y1 = w * 0.28, w * 0.72, h * 0.25, h * 0.75
            d.rectangle([x0, y0, x1, y1], outline=WHITE, width=3 * S)
            for i in range(3):
                y = y0 + (y1 - y0) * (i + 1) / 4
                d.line([(x0 + 4 * S, y), (x1 - 4 * S, y)], fill=WHITE, width=2 * S)
    return paint


if __name__ == "__main__":
    save(stack([frame(60, 24, badge(GREY)), frame(60, 24, badge(RED))]), "formatBadge.png")
    save(stack([frame(48, 32, file_icon(WHITE, (0, 0, 0, 0))), frame(48, 32, file_icon(GREY, GREY)),
                frame(48, 32, file_icon(RED, (0, 0, 0, 0)))]), "fileIcon.png")
    save(stack([frame(28, 20, badge(GREY)), frame(28, 20, badge(LIGHT_BLUE))]), "channelBadge.png")
    save(frame(48, 48, ring), "progressRing.png")
    for name, colour in (("green", GREEN), ("yellow", YELLOW), ("red", RED)):
        save(stack([frame(48, 48, pie(colour, i / 27)) for i in range(28)]), name + "Progress.png")
    for name, colour in (("grey", GREY), ("green", GREEN), ("yellow", YELLOW), ("red", RED)):
        save(stack([frame(24, 32, report_icon(colour, False)), frame(24, 32, report_icon(colour, True))]),
             name + "ReportIcon.png")
    save(stack([frame(48, 44, warning(YELLOW)), frame(48, 44, warning(RED)), frame(48, 44, warning(GREY))]),
         "warningIcon.png")
    save(stack([frame(24, 24, details_toggle(False)), frame(24, 24, details_toggle(True))]), "detailsToggle.png")
    for name in ("remove", "summary"):
        save(stack([frame(56, 64, side_button(name, False)), frame(56, 64, side_button(name, True))]),
             name + "Button.png")
