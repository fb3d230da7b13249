#!/usr/bin/env python3
"""Reference of the revision reminder's period: for every day of a grid and
every setting of alerta_revisao, the first and last due day by Python's
datetime, and the statement the main window runs ("-" when none).

Output lines: today;setting;first;last;statement"""
import datetime

SPANS = {1: 0, 2: 6, 3: 14, 4: 30}


def days(start, end):
    d = start
    while d <= end:
        yield d
        d += datetime.timedelta(days=1)


def grid():
    ranges = [
        (datetime.date(1999, 12, 1), datetime.date(2000, 3, 31)),
        (datetime.date(2023, 12, 1), datetime.date(2025, 3, 31)),
        (datetime.date(2099, 12, 1), datetime.date(2100, 3, 31)),
        (datetime.date(9999, 11, 20), datetime.date(9999, 12, 1)),
    ]
    for a, b in ranges:
        yield from days(a, b)


def main():
    for today in grid():
        for setting in range(-1, 6):
            span = SPANS.get(setting)
            if span is None:
                print(f"{today.isoformat()};{setting};-;-;-")
                continue
            last = today + datetime.timedelta(days=span)
            t, e = today.isoformat(), last.isoformat()
            if setting == 1:
                sql = f"select * from osrev where data='{t}'"
            else:
                sql = f"select * from osrev where data>='{t}'and data<='{e}'"
            print(f"{t};{setting};{t};{e};{sql}")


if __name__ == "__main__":
    main()
