#!/usr/bin/env python3
"""Writes rows as the delimited file a table export is expected to give,
with Python's csv module alone: text values in double quotes (a quote in
them doubled), numbers as they are, a blank value as nothing, lines ended
by CR LF, Windows-1252 bytes.

    python3 write_export_csv.py <rows.json> <out file>

rows.json: {"delimiter": ",", "header": [names] or null, "rows": [[cell, ...], ...]}
where a cell is a string, an integer, a number or null.
"""
import csv
import json
import sys


class Blank:
    """A cell csv treats as a number (so it stays unquoted) whose text is
    empty."""

    def __float__(self):
        return 0.0

    def __str__(self):
        return ""


def main():
    rows_path, out_path = sys.argv[1], sys.argv[2]
    with open(rows_path, encoding="utf-8") as f:
        request = json.load(f)
    with open(out_path, "w", encoding="cp1252", newline="") as out:
        writer = csv.writer(out, delimiter=request["delimiter"], quotechar='"', doublequote=True,
                            quoting=csv.QUOTE_NONNUMERIC, lineterminator="\r\n")
        if request["header"] is not None:
            # Field names are written as they are, without quotes.
            out.write(request["delimiter"].join(request["header"]) + "\r\n")
        for row in request["rows"]:
            writer.writerow([Blank() if cell is None else cell for cell in row])


if __name__ == "__main__":
    main()
