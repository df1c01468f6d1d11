#!/usr/bin/env python3
"""Draws the demo's pictures and writes them as PNG files beside this script.

Everything is drawn here from shapes (4x4 supersampling for smooth edges), so
the demo ships no picture it did not make. Run it again after changing a shape:
    python3 make_assets.py
"""
import math
import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # supersampling per axis


def write_png(name, width, height, pixels):
    """pixels: list of rows of (r, g, b, a) tuples, 0..255."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png)


def render(width, height, shade):
    """shade(x, y) -> (r, g, b, a) floats 0..1 at a sample point, or None."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    c = shade(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c is None:
                        continue
                    r, g, b, a = c
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            a = acc[3] / n
            if a > 0:
                col = [acc[i] / acc[3] for i in range(3)]
            else:
                col = [0.0, 0.0, 0.0]
            row.append(tuple(int(round(max(0.0, min(1.0, v)) * 255)) for v in col + [a]))
        rows.append(row)
    return rows


def inside_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def ship():
    # Nose up, 48 x 48: hull, two wings, a cockpit and an engine slit.
    hull = [(24, 2), (31, 22), (30, 40), (18, 40), (17, 22)]
    wing_l = [(18, 22), (3, 38), (4, 43), (18, 37)]
    wing_r = [(30, 22), (45, 38), (44, 43), (30, 37)]

    def shade(x, y):
        if (x - 24) ** 2 / 9.0 + (y - 20) ** 2 / 36.0 <= 1.0:
            t = max(0.0, 1.0 - ((x - 23) ** 2 + (y - 17) ** 2) / 40.0)
            return (0.35 + 0.6 * t, 0.85 + 0.15 * t, 1.0, 1.0)
        if inside_polygon(x, y, hull):
            t = (x - 17) / 14.0
            return (0.55 + 0.35 * (1 - abs(t - 0.4)), 0.6 + 0.3 * (1 - abs(t - 0.4)), 0.7, 1.0)
        if inside_polygon(x, y, wing_l) or inside_polygon(x, y, wing_r):
            return (0.85, 0.2, 0.25, 1.0)
        if 20 <= x <= 28 and 40 <= y <= 44:
            return (1.0, 0.65, 0.2, 1.0)
        return None

    return render(48, 48, shade)


def star_sheet():
    # The twinkle of one star in eight 32 x 32 cells, left to right and top to
    # bottom on a 128 x 64 sheet: it swells, brightens and flashes four rays,
    # then settles back. stars.ini names the cells for the sheet reader.
    cells = []
    for i in range(8):
        t = 0.5 - 0.5 * math.cos(i * 2 * math.pi / 8)  # 0 -> 1 -> 0
        cx, cy, outer, inner = 16.0, 16.5, 10.5 + 2.0 * t, 4.4 + 1.0 * t
        pts = []
        for k in range(10):
            r = outer if k % 2 == 0 else inner
            ang = -math.pi / 2 + k * math.pi / 5
            pts.append((cx + r * math.cos(ang), cy + r * math.sin(ang)))
        ray = 8.0 + 7.5 * t

        def shade(x, y, pts=pts, t=t, ray=ray, outer=outer):
            if inside_polygon(x, y, pts):
                d = math.hypot(x - cx, y - cy) / outer
                return (1.0, 0.9 - 0.25 * d + 0.1 * t, 0.35 - 0.3 * d + 0.55 * t, 1.0)
            dx, dy = abs(x - cx), abs(y - cy)
            if min(dx, dy) < 0.9 and max(dx, dy) < ray:
                a = (1.0 - max(dx, dy) / ray) * (0.35 + 0.6 * t)
                return (1.0, 0.97, 0.8, a)
            return None

        cells.append(render(32, 32, shade))
    rows = []
    for r in range(2):
        for y in range(32):
            rows.append([p for c in range(4) for p in cells[r * 4 + c][y]])
    return rows


STAR_SHEET_INI = """; The star sheet: eight 32 x 32 cells of one twinkle, left to right and top to
; bottom. Made by make_assets.py together with stars.png.
[FILE]
IMAGE_FILE=stars.png
COLOR_KEY=FFFF00FF

[RECT_TABLE]
""" + "".join("star%d=%d,%d,%d,%d\n" % (i, i % 4 * 32, i // 4 * 32, i % 4 * 32 + 32, i // 4 * 32 + 32)
              for i in range(8))

# 5 x 7 capitals of the title, one string a row.
GLYPHS = {
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    " ": ["....."] * 7,
}


def title(text="STAR CATCHER", scale=4, margin=3):
    # The title the demo fades in and out: blocky capitals in a warm gradient
    # with a dark rim, so that it reads over the stars.
    cols = len(text) * 6 - 1
    w, h = cols * scale + 2 * margin, 7 * scale + 2 * margin

    def lit(x, y):
        gx, gy = int((x - margin) // scale), int((y - margin) // scale)
        if gy < 0 or gy >= 7 or gx < 0 or gx >= cols or gx % 6 == 5:
            return False
        return GLYPHS[text[gx // 6]][gy][gx % 6] == "#"

    def shade(x, y):
        if lit(x, y):
            t = (y - margin) / (7.0 * scale)
            return (1.0, 0.95 - 0.45 * t, 0.45 - 0.35 * t, 1.0)
        for ox, oy in ((-2, 0), (2, 0), (0, -2), (0, 2), (-1.5, -1.5), (1.5, 1.5), (-1.5, 1.5), (1.5, -1.5)):
            if lit(x + ox, y + oy):
                return (0.08, 0.06, 0.25, 0.9)
        return None

    return w, h, render(w, h, shade)


def glow():
    # Drawn added onto the scene (source and destination factors one), where
    # alpha plays no part: the falloff lives in the colour, on opaque black.
    def shade(x, y):
        d = math.hypot(x - 32, y - 32) / 32.0
        v = (1.0 - d) ** 2 if d < 1.0 else 0.0
        return (v, v, v, 1.0)

    return render(64, 64, shade)


def panel():
    return [[(255, 255, 255, 255)] * 8 for _ in range(8)]


def sky():
    # 640 x 480, the screen's size, so that it is copied without scaling: a
    # night gradient with far stars of one or two pixels.
    w, h = 640, 480
    rnd = random.Random(7)
    dots = {}
    for _ in range(90):
        x, y, k = rnd.randrange(w // 2) * 2, rnd.randrange(h // 2) * 2, 0.35 + 0.65 * rnd.random()
        if x < 140 and y < 36:
            continue  # the frame-rate line stands there
        size = 2 if k > 0.8 else 1
        for dy in range(size):
            for dx in range(size):
                dots[(x + dx, y + dy)] = k
    rows = []
    for y in range(h):
        t = y / (h - 1)
        base = (0.02 + 0.10 * t, 0.03 + 0.06 * t, 0.12 + 0.18 * t)
        row = []
        for x in range(w):
            r, g, b = base
            k = dots.get((x, y))
            if k:
                r, g, b = (max(r, k), max(g, k), max(b, k * 0.9 + 0.1))
            row.append(tuple(int(round(v * 255)) for v in (r, g, b)) + (255,))
        rows.append(row)
    return rows


if __name__ == "__main__":
    write_png("ship.png", 48, 48, ship())
    write_png("stars.png", 128, 64, star_sheet())
    with open(os.path.join(HERE, "stars.ini"), "w", newline="\r\n") as f:
        f.write(STAR_SHEET_INI)
    write_png("title.png", *title())
    write_png("glow.png", 64, 64, glow())
    write_png("panel.png", 8, 8, panel())
    write_png("sky.png", 640, 480, sky())
