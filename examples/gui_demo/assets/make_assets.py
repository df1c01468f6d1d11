#!/usr/bin/env python3
"""Writes the picture board's pictures (PNG, standard library only).

Three cards of 64 x 64 with a dark border and magenta corners (the colour key:
they are drawn clear), and a 120 x 32 button.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = (255, 0, 255, 255)


def write_png(name, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    head = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(rows, 9))
    data += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def card(fill, border):
    def pixel(x, y):
        if (x < 4 or x >= 60) and (y < 4 or y >= 60):
            return KEY
        if x < 3 or y < 3 or x >= 61 or y >= 61:
            return border
        # a lighter diagonal band, so that a turned or mirrored card would show
        if abs(x - y) < 4:
            return tuple(min(255, c + 60) for c in fill[:3]) + (255,)
        return fill
    return pixel


def button(x, y):
    if x < 2 or y < 2 or x >= 118 or y >= 30:
        return (30, 30, 30, 255)
    return (235, 235, 235, 255) if (x // 8 + y // 8) % 2 else (200, 200, 200, 255)


write_png("card_orange.png", 64, 64, card((240, 128, 32, 255), (96, 48, 8, 255)))
write_png("card_teal.png", 64, 64, card((32, 176, 160, 255), (8, 64, 56, 255)))
write_png("card_violet.png", 64, 64, card((144, 80, 224, 255), (48, 24, 88, 255)))
write_png("button.png", 120, 32, button)
