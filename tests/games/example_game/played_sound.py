#!/usr/bin/env python3
"""Checks that what the example game played (the output stand-in's WAV file) holds at least one
knock of a landing crate. The file is the game run's own: it lies in the game's writable folder,
which the harness empties before every run of the game, so a run that plays nothing leaves no
file to pass on. The check only reads it, so it can run again (ctest --repeat) on the same run.

    played_sound.py PLAYBACK_WAV
"""
import sys
import wave
from array import array

KNOCK = 0.1 * 32768  # a sample this loud is a knock; silence is a few units at most


def main(path):
    try:
        with wave.open(path) as w:
            if w.getsampwidth() != 2:
                raise wave.Error("not 16-bit")
            rate, count = w.getframerate(), w.getnframes()
            samples = array("h", w.readframes(count))
            if sys.byteorder == "big":
                samples.byteswap()
    except (OSError, EOFError, wave.Error) as e:
        print(f"{path}: cannot read the played sound ({e})")
        return 1
    peak = max(max(samples, default=0), -min(samples, default=0))
    if peak < KNOCK:
        print(f"{path}: {count / rate:.2f} s played, no knock in it (peak {peak})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
