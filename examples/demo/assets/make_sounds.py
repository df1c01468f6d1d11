#!/usr/bin/env python3
"""Makes the demo's sounds beside this script: the chime of a caught star
(catch.wav) and the tune that loops under the game (tune.mid).

Both are computed here, as the pictures are in make_assets.py, so the demo
ships no sound it did not make. Run it again after changing one:
    python3 make_sounds.py
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write_wav(name, rate, samples):
    """samples: floats in -1..1, mono, written as 16-bit PCM."""
    data = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s)) * 32767))) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def chime(rate=22050, seconds=0.35):
    """Two bell-like partials that ring out, with a soft attack against clicks."""
    out = []
    for i in range(int(rate * seconds)):
        t = i / rate
        attack = min(1.0, t / 0.004)
        ring = math.exp(-t * 9.0)
        s = 0.55 * math.sin(2 * math.pi * 1318.5 * t) + 0.3 * math.sin(2 * math.pi * 1975.5 * t)
        s += 0.15 * math.sin(2 * math.pi * 2637.0 * t) * math.exp(-t * 20.0)
        out.append(0.6 * attack * ring * s)
    return out


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def track(events, end=0):
    """events: (tick, bytes) in any order; the track ends at `end` or at its
    last event. Returns an MTrk chunk."""
    body = b""
    last = 0
    for tick, data in sorted(events, key=lambda e: e[0]):
        body += vlq(tick - last) + data
        last = tick
    body += vlq(max(0, end - last)) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def tune():
    """Four bars in C major pentatonic, vibraphone over a plucked bass; ends
    exactly on the bar line so that the loop joins in time."""
    tpq = 480
    tempo = track([(0, b"\xff\x51\x03" + (500000).to_bytes(3, "big"))])
    melody = [76, 79, 81, 79, 76, 74, 72, 74, 76, 79, 84, 81, 79, 76, 74, 72]
    lead = [(0, bytes((0xC0, 11)))]
    for i, key in enumerate(melody):
        on = i * tpq
        lead.append((on, bytes((0x90, key, 84))))
        lead.append((on + tpq - 40, bytes((0x80, key, 64))))
    bass_keys = [48, 45, 41, 43]
    bass = [(0, bytes((0xC1, 33)))]
    for bar, key in enumerate(bass_keys):
        for beat in (0, 2):
            on = (bar * 4 + beat) * tpq
            bass.append((on, bytes((0x91, key, 90))))
            bass.append((on + 2 * tpq - 60, bytes((0x81, key, 64))))
    end = 16 * tpq  # the tracks end on the bar line
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 3, tpq)
    with open(os.path.join(HERE, "tune.mid"), "wb") as f:
        f.write(header + tempo + track(lead, end) + track(bass, end))


if __name__ == "__main__":
    write_wav("catch.wav", 22050, chime())
    tune()
