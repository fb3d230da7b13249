#!/usr/bin/env python3
"""Reads a delimited file exported by a table with Python's csv module and
checks every cell against typed expectations, interpreting each cell on its
own (numbers with the file's decimal separator, dates and times with the
export's formats), so that nothing of the engine's own conversions is used.

    python3 check_export_csv.py <file> <expected.json>

expected.json: {"delimiter": ";", "decimal": ",", "date": "%d/%m/%Y",
"time": "%H:%M:%S", "header": [names] or null, "rows": [[cell, ...], ...]}
where a cell is ["blank"], ["str", text], ["int", n], ["num", x],
["date", "yyyy-mm-dd"], ["time", "hh:mm:ss"], ["ts", "yyyy-mm-dd hh:mm:ss"]
or ["bool", true/false]. The file's bytes are Windows-1252 text; lines must
end in CR LF. Exits with 1 and a message at the first difference.
"""
import csv
import datetime
import json
import sys


def fail(message):
    print(message)
    sys.exit(1)


def main():
    path, expected_path = sys.argv[1], sys.argv[2]
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    with open(path, "rb") as f:
        raw = f.read()
    if raw and not raw.endswith(b"\r\n"):
        fail("the file does not end in CR LF")
    if b"\n" in raw.replace(b"\r\n", b""):
        fail("a line feed without carriage return")
    text = raw.decode("cp1252")
    rows = list(csv.reader(text.splitlines(), delimiter=expected["delimiter"],
                           quotechar='"', doublequote=True, strict=True))
    if expected["header"] is not None:
        if not rows or rows[0] != expected["header"]:
            fail("header %r, expected %r" % (rows[0] if rows else None, expected["header"]))
        rows = rows[1:]
    if len(rows) != len(expected["rows"]):
        fail("%d rows, expected %d" % (len(rows), len(expected["rows"])))
    decimal = expected["decimal"]
    for r, (row, want) in enumerate(zip(rows, expected["rows"]), 1):
        if len(row) != len(want):
            fail("row %d has %d cells, expected %d: %r" % (r, len(row), len(want), row))
        for c, (cell, (kind, *value)) in enumerate(zip(row, want), 1):
            where = "row %d cell %d (%r)" % (r, c, cell)
            if kind == "blank":
                ok = cell == ""
            elif kind == "str":
                ok = cell == value[0]
            elif kind == "int":
                ok = int(cell) == value[0]
            elif kind == "num":
                ok = abs(float(cell.replace(decimal, ".")) - value[0]) < 1e-9
            elif kind == "date":
                ok = datetime.datetime.strptime(cell, expected["date"]).date() == \
                    datetime.date.fromisoformat(value[0])
            elif kind == "time":
                ok = datetime.datetime.strptime(cell, expected["time"]).time() == \
                    datetime.time.fromisoformat(value[0])
            elif kind == "ts":
                ok = datetime.datetime.strptime(
                    cell, expected["date"] + " " + expected["time"]) == \
                    datetime.datetime.fromisoformat(value[0])
            elif kind == "bool":
                ok = cell.lower() == ("true" if value[0] else "false")
            else:
                fail("unknown kind " + kind)
            if not ok:
                fail("%s, expected %s %r" % (where, kind, value))
    print("ok %d rows" % len(rows))


if __name__ == "__main__":
    main()
