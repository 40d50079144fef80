#!/usr/bin/python3
"""Draws the application's artwork: the stretchable pieces of buttons, text fields, combo
boxes, popups and table strips, the check box and the title logo (PNG).

Run from anywhere:  /usr/bin/python3 ui/resources/draw_artwork.py
It rewrites the PNG files beside this script. Needs Debian's python3-pil.

Everything is 32-bit RGBA at double resolution (the look-and-feel draws it at half
size). The pixel sizes matter: the look-and-feel derives its metrics from them (button
height 17 from the 34-pixel button frames, combo box 54 x 21 from the 36 x 126 combo
pieces, popup separator 12 from the middle popup-bottom piece).

A stretchable control is drawn whole, four times larger than its final size, scaled
down and cut into its left, middle and right pieces. The middle piece is taken from the
centre of a wide drawing, so its columns are all alike and it stretches without seams.
A strip of states is drawn one state at a time and stacked top to bottom, so that the
smoothing of one state never bleeds into the next.
"""

import os

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
OVERSAMPLE = 4
WIDE_MIDDLE = 40  # width of the middle part of a whole control before it is cut


def grey(level, alpha=255):
    return (level, level, level, alpha)


def vertical_gradient(width, height, top, bottom):
    """An RGBA image running from colour top (first row) to colour bottom (last row)."""
    image = Image.new("RGBA", (width, height))
    draw = ImageDraw.Draw(image)
    for y in range(height):
        t = y / max(1, height - 1)
        draw.line([(0, y), (width, y)], fill=tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))
    return image


def shape_mask(width, height, box, radius, corners=(True, True, True, True)):
    """A mask (mode L) of a rounded rectangle in oversampled pixels."""
    mask = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(mask)
    draw.rounded_rectangle(box, radius=radius, fill=255)
    # Corners that stay square (top-left, top-right, bottom-right, bottom-left) are filled in.
    x0, y0, x1, y1 = box
    squares = [[x0, y0, x0 + radius, y0 + radius], [x1 - radius, y0, x1, y0 + radius],
               [x1 - radius, y1 - radius, x1, y1], [x0, y1 - radius, x0 + radius, y1]]
    for rounded, square in zip(corners, squares):
        if not rounded:
            draw.rectangle(square, fill=255)
    return mask


def layered(width, height, layers):
    """Composes (colour or image, mask) layers, bottom first, on a transparent canvas of
    final pixel size width x height drawn oversampled."""
    big = (width * OVERSAMPLE, height * OVERSAMPLE)
    canvas = Image.new("RGBA", big, (0, 0, 0, 0))
    for fill, mask in layers:
        source = fill if isinstance(fill, Image.Image) else Image.new("RGBA", big, fill)
        canvas.paste(source, (0, 0), mask)
    return canvas.resize((width, height), Image.LANCZOS)


def rounded_control(width, height, outline, top, bottom, radius, corners=(True, True, True, True),
                    edge=2, extra=None):
    """A rounded control: an outline edge pixels wide around a gradient fill."""
    s = OVERSAMPLE
    w, h = width * s, height * s
    outer = shape_mask(w, h, [0, 0, w - 1, h - 1], radius * s, corners)
    inner = shape_mask(w, h, [edge * s, edge * s, w - 1 - edge * s, h - 1 - edge * s],
                       max(0, radius - edge) * s, corners)
    layers = [(outline, outer), (vertical_gradient(w, h, top, bottom), inner)]
    if extra:
        layers.extend(extra(w, h))
    return layered(width, height, layers)


def cut_three(whole, left, middle, right):
    """Cuts a whole control into left, middle and right pieces of the given widths; the
    middle is taken from the centre."""
    width, height = whole.size
    centre = (width - middle) // 2
    return (whole.crop((0, 0, left, height)),
            whole.crop((centre, 0, centre + middle, height)),
            whole.crop((width - right, 0, width, height)))


def stack(states):
    """Puts equal-sized images one under the other, the first on top."""
    width, height = states[0].size
    strip = Image.new("RGBA", (width, height * len(states)), (0, 0, 0, 0))
    for i, state in enumerate(states):
        strip.paste(state, (0, i * height))
    return strip


def save(image, name):
    image.save(os.path.join(HERE, name), optimize=True)


def save_three(pieces, names):
    for piece, name in zip(pieces, names):
        save(piece, name)


def three_part_strip(states, widths, names):
    """Cuts every state into three pieces and stacks each piece's states into a strip."""
    cut = [cut_three(state, *widths) for state in states]
    save_three([stack([pieces[i] for pieces in cut]) for i in range(3)], names)


# Buttons: 16 x 102 strips of three 34-pixel frames (normal, pressed, disabled). The face is
# translucent: a button takes the tone of what lies under it, and a progress bar's fill,
# drawn under the button artwork, shows through.
def buttons():
    width = 16 + WIDE_MIDDLE + 16
    edge = (0x16, 0x16, 0x16, 0xc8)
    states = [
        rounded_control(width, 34, edge, (255, 255, 255, 0x34), (255, 255, 255, 0x1c), 6),
        rounded_control(width, 34, edge, (0, 0, 0, 0x58), (0, 0, 0, 0x34), 6),
        rounded_control(width, 34, (0x16, 0x16, 0x16, 0x80), (255, 255, 255, 0x12), (255, 255, 255, 0x0c), 6),
    ]
    three_part_strip(states, (16, 16, 16), ["buttonLeft.png", "buttonMiddle.png", "buttonRight.png"])


# Text fields: 16 x 96 strips of three 32-pixel frames (normal, focused, disabled).
def text_fields():
    width = 16 + WIDE_MIDDLE + 16
    states = [
        rounded_control(width, 32, grey(0x1e), grey(0x2a), grey(0x33), 5),
        rounded_control(width, 32, grey(0x9c), grey(0x2a), grey(0x33), 5),
        rounded_control(width, 32, grey(0x2c), grey(0x38), grey(0x3a), 5),
    ]
    three_part_strip(states, (16, 16, 16), ["textFieldLeft.png", "textFieldMiddle.png", "textFieldRight.png"])


def down_arrow(colour):
    """The combo box's arrow, centred in its right piece, as an extra layer."""
    def layer(w, h):
        s = OVERSAMPLE
        mask = Image.new("L", (w, h), 0)
        cx, cy = w - 18 * s, h // 2
        ImageDraw.Draw(mask).polygon([(cx - 6 * s, cy - 3 * s), (cx + 6 * s, cy - 3 * s), (cx, cy + 4 * s)], fill=255)
        return [(colour, mask)]
    return layer


# Combo boxes: 36 x 126 pieces of three 42-pixel states (normal, pressed, disabled).
def combo_boxes():
    width = 36 + WIDE_MIDDLE + 36
    states = [
        rounded_control(width, 42, grey(0x26), grey(0x5c), grey(0x48), 6, extra=down_arrow(grey(0xcd))),
        rounded_control(width, 42, grey(0x26), grey(0x34), grey(0x40), 6, extra=down_arrow(grey(0xf1))),
        rounded_control(width, 42, grey(0x30), grey(0x42), grey(0x3c), 6, extra=down_arrow(grey(0x7a))),
    ]
    three_part_strip(states, (36, 36, 36), ["comboBoxLeft.png", "comboBoxMiddle.png", "comboBoxRight.png"])


POPUP_FILL = grey(0x3e)
POPUP_EDGE = grey(0x26)


# Popup sides: three 4 x 4 pieces, an edge on the outer side of the left and right ones.
def popup_sides():
    whole = Image.new("RGBA", (4 + WIDE_MIDDLE + 4, 4), POPUP_FILL)
    draw = ImageDraw.Draw(whole)
    draw.rectangle([0, 0, 1, 3], fill=POPUP_EDGE)
    draw.rectangle([whole.width - 2, 0, whole.width - 1, 3], fill=POPUP_EDGE)
    save_three(cut_three(whole, 4, 4, 4), ["popupSideLeft.png", "popupSideMiddle.png", "popupSideRight.png"])


# Popup bottom: 12 x 12 corners and a 2 x 12 edge, rounded at the bottom only.
def popup_bottom():
    whole = rounded_control(12 + WIDE_MIDDLE + 12, 12, POPUP_EDGE, POPUP_FILL, POPUP_FILL, 10,
                            corners=(False, False, True, True))
    # The top edge continues the sides: no outline across it.
    top = Image.new("RGBA", (whole.width - 4, 4), POPUP_FILL)
    whole.paste(top, (2, 0))
    save_three(cut_three(whole, 12, 2, 12), ["popupBottomLeft.png", "popupBottomMiddle.png", "popupBottomRight.png"])


# Table header: 16 x 72, 2 x 72, 16 x 72; rounded at the top, a line at the bottom.
def table_header():
    def bottom_line(w, h):
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).rectangle([0, h - 2 * OVERSAMPLE, w, h], fill=255)
        return [(grey(0x9c), mask)]
    whole = rounded_control(16 + WIDE_MIDDLE + 16, 72, grey(0x9c), grey(0x52), grey(0x3a), 8,
                            corners=(True, True, False, False), extra=bottom_line)
    save_three(cut_three(whole, 16, 2, 16), ["tableHeaderLeft.png", "tableHeaderMiddle.png", "tableHeaderRight.png"])


# Table footer: three 32 x 46 pieces; rounded at the bottom, a dark line at the top.
def table_footer():
    def top_line(w, h):
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).rectangle([2 * OVERSAMPLE, 0, w - 2 * OVERSAMPLE, 2 * OVERSAMPLE - 1], fill=255)
        return [(grey(0x26), mask)]
    whole = rounded_control(32 + WIDE_MIDDLE + 32, 46, grey(0x9c), grey(0x3c), grey(0x32), 8,
                            corners=(False, False, True, True), extra=top_line)
    save_three(cut_three(whole, 32, 32, 32), ["tableFooterLeft.png", "tableFooterMiddle.png", "tableFooterRight.png"])


# Check box: 22 x 44, the empty box on top, the ticked one below.
def check_box():
    def tick(w, h):
        s = OVERSAMPLE
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).line([(5 * s, 11 * s), (9 * s, 16 * s), (17 * s, 6 * s)], fill=255, width=3 * s,
                                  joint="curve")
        return [(grey(0xf1), mask)]
    empty = rounded_control(22, 22, grey(0x9c), grey(0x2d), grey(0x2d), 4)
    ticked = rounded_control(22, 22, grey(0x9c), grey(0x2d), grey(0x2d), 4, extra=tick)
    save(stack([empty, ticked]), "checkBox.png")


# Title logo: 347 x 214, two 347 x 107 states (normal on top, pressed below), drawn at
# 174 x 54. A sound-wave mark in a ring and the product name in Roboto Light.
ROBOTO = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/"


def title_logo():
    from PIL import ImageFont

    def state(ring, wave, text):
        s = OVERSAMPLE
        w, h = 347, 107
        canvas = Image.new("RGBA", (w * s, h * s), (0, 0, 0, 0))
        draw = ImageDraw.Draw(canvas)
        cx, cy, r = 56 * s, 53 * s, 40 * s
        draw.ellipse([cx - r, cy - r, cx + r, cy + r], outline=ring, width=5 * s)
        bars = [10, 22, 34, 22, 10]
        for i, bar in enumerate(bars):
            x = cx + (i - 2) * 12 * s
            draw.rounded_rectangle([x - 3 * s, cy - bar * s, x + 3 * s, cy + bar * s], radius=3 * s, fill=wave)
        font = ImageFont.truetype(ROBOTO + "Roboto-Light.ttf", 50 * s)
        draw.text((112 * s, cy), "Sonorell", font=font, fill=text, anchor="lm")
        return canvas.resize((w, h), Image.LANCZOS)

    normal = state(grey(0x9c), (0xc9, 0xff, 0x89, 255), grey(0xf1))
    pressed = state(grey(0xf1), (0xe4, 0xff, 0xc4, 255), grey(0xff))
    save(stack([normal, pressed]), "titleLogo.png")


# Menu bar: round 64 x 64 buttons (normal above, pressed below) for "Add", "Preference",
# "Help" and the start button; the start button's animation strips (20 and 50 frames of
# 64 x 64); the 18 x 44 two-position switch of the mode and the unit (off above, on below);
# the 52 x 42 face of the labelled buttons "I" ... "TP", "In" and "Out".
def menu_bar():
    import math

    s = OVERSAMPLE

    def round_button(symbol, ring, fill, mark, spin=None):
        canvas = Image.new("RGBA", (64 * s, 64 * s), (0, 0, 0, 0))
        draw = ImageDraw.Draw(canvas)
        draw.ellipse([4 * s, 4 * s, 60 * s, 60 * s], fill=fill, outline=ring, width=3 * s)
        c = 32 * s
        if symbol == "add":
            draw.rectangle([c - 2 * s, c - 14 * s, c + 2 * s, c + 14 * s], fill=mark)
            draw.rectangle([c - 14 * s, c - 2 * s, c + 14 * s, c + 2 * s], fill=mark)
        elif symbol == "start":
            draw.polygon([(c - 9 * s, c - 14 * s), (c + 15 * s, c), (c - 9 * s, c + 14 * s)], fill=mark)
        elif symbol == "stop":
            draw.rectangle([c - 11 * s, c - 11 * s, c + 11 * s, c + 11 * s], fill=mark)
        elif symbol == "preference":
            for k in range(8):
                a = k * math.pi / 4
                x, y = c + math.cos(a) * 15 * s, c + math.sin(a) * 15 * s
                draw.ellipse([x - 4 * s, y - 4 * s, x + 4 * s, y + 4 * s], fill=mark)
            draw.ellipse([c - 14 * s, c - 14 * s, c + 14 * s, c + 14 * s], fill=mark)
            draw.ellipse([c - 6 * s, c - 6 * s, c + 6 * s, c + 6 * s], fill=fill)
        elif symbol == "help":
            draw.arc([c - 10 * s, c - 17 * s, c + 10 * s, c + 3 * s], 180, 90, fill=mark, width=4 * s)
            draw.rectangle([c - 2 * s, c + 2 * s, c + 2 * s, c + 8 * s], fill=mark)
            draw.ellipse([c - 3 * s, c + 11 * s, c + 3 * s, c + 17 * s], fill=mark)
        if spin is not None:
            # A bright arc runs round the ring while a batch runs.
            start = spin * 360
            draw.arc([4 * s, 4 * s, 60 * s, 60 * s], start, start + 90, fill=(0xc9, 0xff, 0x89, 255), width=3 * s)
        return canvas.resize((64, 64), Image.LANCZOS)

    normal = dict(ring=grey(0x9c), fill=grey(0x3a), mark=grey(0xcd))
    pressed = dict(ring=grey(0xf1), fill=grey(0x24), mark=grey(0xf1))
    for symbol, name in (("add", "menuAdd.png"), ("preference", "menuPreference.png"), ("help", "menuHelp.png")):
        save(stack([round_button(symbol, **normal), round_button(symbol, **pressed)]), name)
    save(stack([round_button("start", **normal), round_button("stop", **pressed)]), "menuStart.png")
    save(stack([round_button("start", spin=i / 20, **normal) for i in range(20)]), "menuStartOffStrip.png")
    save(stack([round_button("stop", spin=i / 50, **pressed) for i in range(50)]), "menuStartOnStrip.png")

    def switch(on):
        canvas = Image.new("RGBA", (18 * s, 44 * s), (0, 0, 0, 0))
        draw = ImageDraw.Draw(canvas)
        draw.rounded_rectangle([1 * s, 1 * s, 17 * s, 43 * s], radius=8 * s, fill=grey(0x22), outline=grey(0x6a), width=s)
        y = 27 * s if on else 3 * s
        draw.ellipse([3 * s, y, 15 * s, y + 14 * s], fill=grey(0xcd))
        return canvas.resize((18, 44), Image.LANCZOS)

    save(stack([switch(False), switch(True)]), "menuSwitch.png")

    def face(pressed_state):
        top, bottom = ((0x20, 0x20, 0x20, 255), (0x2c, 0x2c, 0x2c, 255)) if pressed_state else \
                      ((0x4a, 0x4a, 0x4a, 255), (0x38, 0x38, 0x38, 255))
        return rounded_control(52, 42, grey(0x1a), top, bottom, 8)

    save(stack([face(False), face(True)]), "menuLabelButton.png")


if __name__ == "__main__":
    buttons()
    text_fields()
    combo_boxes()
    popup_sides()
    popup_bottom()
    table_header()
    table_footer()
    check_box()
    title_logo()
    menu_bar()
