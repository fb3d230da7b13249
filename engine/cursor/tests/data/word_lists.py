#!/usr/bin/env python3
"""Reference word lists for the full-text index, written from the rules alone.

Cuts random texts into words the way the table's full-text index must:
  - bytes 1-32 and * + , - . / : ; < = > \\ ` end a word ("*" only when
    partial words are not wanted);
  - A-Z, a-z, 0-9, _ and bytes 128-254 (and "*" for partial words) join a
    word while it holds fewer than 60 characters;
  - every other byte is skipped without ending the word.
Words equal when upper-cased (code page 1252) are one word: the first
occurrence gives its position (offset of its first character), and the
count says how often it occurred. The list is sorted by the upper-cased
bytes.

Writes word_lists.txt beside this script:
  T <text as hex>
  W <upper-cased word as hex> <position> <count>     (whole words)
  P <upper-cased word as hex> <position>             (partial words)
  E
Usage: python3 word_lists.py [count] [seed]
"""
import os
import random
import sys

MAX_WORD = 60
SPACE = set(range(1, 33)) | set(b"*+,-./:;<=>\\`")
INCLUDE = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") | set(range(128, 255))


def upper(word):
    out = bytearray()
    for b in word:
        if 0x61 <= b <= 0x7A or (0xE0 <= b <= 0xFE and b != 0xF7):
            b -= 0x20
        out.append(b)
    return bytes(out)


def words(text, partial):
    found = {}  # upper-cased word -> [position, count]
    order = []
    word = bytearray()
    start = -1

    def finish():
        key = upper(bytes(word))
        if key in found:
            found[key][1] += 1
        else:
            found[key] = [start, 1]
            order.append(key)

    for i, b in enumerate(text):
        star = partial and b == ord("*")
        if b in SPACE and not star:
            if word:
                finish()
            word.clear()
            start = -1
        elif b in INCLUDE or star:
            if start < 0:
                start = i
            if len(word) < MAX_WORD:
                word.append(b)
    if word:
        finish()
    return [(key, found[key][0], found[key][1]) for key in sorted(order)]


def random_text(rng):
    chunks = []
    letters = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"
    accented = bytes(range(0xC0, 0xFF))
    skipped = b"'\"!?()[]{}#$%&@^|~" + bytes([0x7F, 0xFF, 0x00])
    spaces = b" \t\r\n*+,-./:;<=>\\`"
    for _ in range(rng.randint(0, 40)):
        kind = rng.random()
        if kind < 0.05:
            chunks.append(bytes(rng.choice(letters) for _ in range(rng.randint(55, 80))))
        elif kind < 0.15:
            chunks.append(rng.choice([b"the", b"AND", b"Data", b"data", b"DATA"]))
        else:
            word = bytearray()
            for _ in range(rng.randint(1, 9)):
                r = rng.random()
                if r < 0.8:
                    word.append(rng.choice(letters))
                elif r < 0.9:
                    word.append(rng.choice(accented))
                else:
                    word.append(rng.choice(skipped))
            chunks.append(bytes(word))
        chunks.append(bytes(rng.choice(spaces) for _ in range(rng.randint(1, 3))))
    return b"".join(chunks)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 150
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 20261212
    rng = random.Random(seed)
    lines = []
    for _ in range(count):
        text = random_text(rng)
        lines.append("T " + text.hex())
        for key, position, occurrences in words(text, False):
            lines.append("W %s %d %d" % (key.hex(), position, occurrences))
        for key, position, _ in words(text, True):
            lines.append("P %s %d" % (key.hex(), position))
        lines.append("E")
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "word_lists.txt")
    with open(target, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
