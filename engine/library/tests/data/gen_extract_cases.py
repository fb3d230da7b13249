#!/usr/bin/env python3
"""Writes extract_cases.tsv: the calendar parts of dates, from Python's datetime.

One row per date:
  yyyy-mm-dd  year  month  day  iso_week  iso_weekday  day_of_year
iso_week and iso_weekday are date.isocalendar()[1] and [2] (1 Monday .. 7
Sunday). The dates are every day from 20 December to 10 January around each
year change from 1995 to 2035 (where week 53 and week 1 meet), the first and
last days of the calendar, and a fixed pseudo-random sample of other days.

Run from this folder: python3 gen_extract_cases.py > extract_cases.tsv
"""
import datetime
import random
import sys


def dates():
    seen = set()
    for year in range(1995, 2036):
        start = datetime.date(year - 1, 12, 20)
        for i in range(22):
            seen.add(start + datetime.timedelta(days=i))
    for d in (datetime.date(1, 1, 1), datetime.date(1, 1, 7), datetime.date(9999, 12, 31),
              datetime.date(9999, 12, 27), datetime.date(1600, 2, 29), datetime.date(2000, 2, 29),
              datetime.date(2100, 3, 1)):
        seen.add(d)
    rng = random.Random(20240107)
    first = datetime.date(1, 1, 1).toordinal()
    last = datetime.date(9999, 12, 31).toordinal()
    while len(seen) < 1400:
        seen.add(datetime.date.fromordinal(rng.randint(first, last)))
    return sorted(seen)


def main():
    out = ["# yyyy-mm-dd\tyear\tmonth\tday\tiso_week\tiso_weekday\tday_of_year"]
    for d in dates():
        iso = d.isocalendar()
        out.append("%04d-%02d-%02d\t%d\t%d\t%d\t%d\t%d\t%d" % (
            d.year, d.month, d.day, d.year, d.month, d.day, iso[1], iso[2],
            d.timetuple().tm_yday))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
