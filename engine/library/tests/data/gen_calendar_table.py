#!/usr/bin/env python3
"""Prints the calendar facts of every date from 1900-01-01 to 2100-12-31.

One line per date:
  ordinal iso_year iso_week iso_weekday day_of_year nth_codes
where ordinal is date.toordinal() (0001-01-01 is 1) and nth_codes lists the
codes 32..36 for which the date is the first, second, third, fourth or last
occurrence of its weekday in its month, taken from calendar.monthcalendar,
joined by commas ("-" when none).
"""
import calendar
import datetime
import sys


def nth_codes(year, month):
    codes = {}
    weeks = calendar.monthcalendar(year, month)
    for column in range(7):
        days = [week[column] for week in weeks if week[column] != 0]
        for day in days:
            codes.setdefault(day, [])
        for index, day in enumerate(days[:4]):
            codes[day].append(32 + index)
        codes[days[-1]].append(36)
    return codes


def main():
    out = []
    for year in range(1900, 2101):
        for month in range(1, 13):
            codes = nth_codes(year, month)
            for day in range(1, calendar.monthrange(year, month)[1] + 1):
                d = datetime.date(year, month, day)
                iso = d.isocalendar()
                out.append("%d %d %d %d %d %s" % (
                    d.toordinal(), iso[0], iso[1], iso[2], d.timetuple().tm_yday,
                    ",".join(str(c) for c in codes[day]) or "-"))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
