#!/usr/bin/env python3
"""Reads a grid's CSV export as a spreadsheet would: Windows-1252, ";"
between fields, every title and value followed by ";" (so each line ends
with one empty field), CR LF line ends. Checks the shape and prints, per
data row, the fields named on the command line joined by "|".

   csv_fechadas.py <file> <title> [<title> ...]

Exits 1 with a message when the file is not of that shape."""
import csv
import sys


def main():
    path, wanted = sys.argv[1], sys.argv[2:]
    with open(path, newline="", encoding="cp1252") as f:
        raw = f.read()
    if raw and not raw.endswith("\r\n"):
        sys.exit("the last line does not end in CR LF")
    rows = list(csv.reader(raw.splitlines(), delimiter=";"))
    if not rows:
        sys.exit("no title line")
    titles = rows[0]
    if titles[-1] != "":
        sys.exit("the title line does not end with ';'")
    titles = titles[:-1]
    for n, row in enumerate(rows[1:], start=2):
        if len(row) != len(titles) + 1 or row[-1] != "":
            sys.exit(f"line {n} has {len(row)} fields, not {len(titles)} and a trailing ';'")
    index = [titles.index(t) for t in wanted]
    for row in rows[1:]:
        print("|".join(row[i].strip() for i in index))


if __name__ == "__main__":
    main()
