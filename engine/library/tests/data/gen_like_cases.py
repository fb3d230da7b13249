#!/usr/bin/env python3
"""Writes like_cases.tsv: SQL LIKE results of sqlite3 for the engine's tests.

Texts and patterns are drawn over a, b, %, _ and ! (the escape character),
up to four characters, and every pair is evaluated by the sqlite3 command
line tool with case-sensitive LIKE and ESCAPE '!'. A pattern ending in a
lone escape character is left out: its meaning is not settled.
Each line: text, TAB, pattern, TAB, 1 or 0.

Run once from this folder: python3 gen_like_cases.py
"""
import itertools
import random
import subprocess

ALPHABET = "ab%_!"


def words(max_len):
    for n in range(max_len + 1):
        for w in itertools.product(ALPHABET, repeat=n):
            yield "".join(w)


def lone_trailing_escape(pattern):
    i = 0
    while i < len(pattern):
        if pattern[i] == "!":
            if i + 1 == len(pattern):
                return True
            i += 2
        else:
            i += 1
    return False


def main():
    rng = random.Random(20240617)
    texts = list(words(4))
    patterns = [p for p in words(4) if not lone_trailing_escape(p)]
    pairs = set()
    # Every pattern of up to three characters against a few texts, plus
    # random pairs of the longer ones.
    for p in patterns:
        if len(p) <= 3:
            for t in rng.sample(texts, 4):
                pairs.add((t, p))
    while len(pairs) < 6000:
        pairs.add((rng.choice(texts), rng.choice(patterns)))
    pairs = sorted(pairs)

    def q(s):
        return "'" + s.replace("'", "''") + "'"

    sql = ["PRAGMA case_sensitive_like=ON;"]
    for t, p in pairs:
        sql.append(f"SELECT {q(t)} LIKE {q(p)} ESCAPE '!';")
    out = subprocess.run(["sqlite3", ":memory:"], input="\n".join(sql) + "\n",
                         capture_output=True, text=True, check=True).stdout.split()
    assert len(out) == len(pairs), (len(out), len(pairs))
    with open("like_cases.tsv", "w", newline="\n") as f:
        for (t, p), r in zip(pairs, out):
            assert r in ("0", "1")
            f.write(f"{t}\t{p}\t{r}\n")


if __name__ == "__main__":
    main()
