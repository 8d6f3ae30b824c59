#!/usr/bin/env python3
"""Writes the push-to-talk tone, src/resources/musics/ptt.WAV: 120 ms of 16-bit mono PCM at
16 kHz, a 1 kHz sine at half scale with 10 ms fades at both ends (no click). The service plays it
twice when the user starts to talk. It is committed; run this again only to remake it:

    python3 scripts/gen_ptt_tone.py
"""

import math
import os
import struct
import wave

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources", "musics", "ptt.WAV")
RATE = 16000
FREQUENCY = 1000
DURATION_MS = 120
FADE_MS = 10
AMPLITUDE = 0.5


def samples():
    count = RATE * DURATION_MS // 1000
    fade = RATE * FADE_MS // 1000
    for i in range(count):
        gain = min(1.0, i / fade, (count - 1 - i) / fade)
        yield int(32767 * AMPLITUDE * gain * math.sin(2 * math.pi * FREQUENCY * i / RATE))


def main():
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with wave.open(OUT, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    main()
