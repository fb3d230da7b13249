#!/usr/bin/env python3
"""Writes date_texts.txt, the date and time texts the literal tests compare
with, computed with Python's datetime alone.

Each row holds a moment as the date-time value the components take (days
from 1899-12-30 as a double, its fraction the time of day, also before that
date), the moment's day number (date.toordinal()) and milliseconds of the
day, its date text (date.isoformat()), its time on a 24-hour and on a
12-hour clock (strftime %H, %I, %M, %S and %p), and the milliseconds of the
day that the time text denotes: seconds are written only when they are not
zero, and milliseconds only after seconds, as a plain count.

Run from this folder: python3 gen_date_texts.py
"""
import datetime
import random

random.seed(2021)
EPOCH = datetime.date(1899, 12, 30).toordinal()


def moments():
    fixed = [
        datetime.datetime(2021, 3, 5),
        datetime.datetime(2021, 3, 5, 0, 30),
        datetime.datetime(2021, 3, 5, 12, 0),
        datetime.datetime(2021, 3, 5, 12, 0, 1),
        datetime.datetime(2021, 3, 5, 23, 59, 59, 999000),
        datetime.datetime(2021, 3, 5, 9, 5, 7, 25000),
        datetime.datetime(2021, 3, 5, 9, 5, 7, 5000),
        datetime.datetime(2021, 3, 5, 9, 5, 0, 250000),  # milliseconds not written
        datetime.datetime(1, 1, 1),
        datetime.datetime(1899, 12, 29, 6, 0),
        datetime.datetime(1899, 12, 30),
        datetime.datetime(1900, 2, 28, 13, 14, 15, 16000),
        datetime.datetime(2000, 2, 29, 18, 45, 30),
        datetime.datetime(9999, 12, 31, 23, 59, 59, 999000),
    ]
    for m in fixed:
        yield m
    for _ in range(60):
        day = random.randint(1, datetime.date(9999, 12, 31).toordinal())
        ms = random.randint(0, 86399999)
        if random.random() < 0.3:
            ms -= ms % 1000  # whole seconds
        if random.random() < 0.2:
            ms -= ms % 60000  # whole minutes
        d = datetime.date.fromordinal(day)
        yield datetime.datetime(d.year, d.month, d.day) + datetime.timedelta(milliseconds=ms)


def time_text(m, hour_format):
    text = m.strftime(hour_format + ":%M")
    if m.second != 0:
        text += m.strftime(":%S")
        if m.microsecond // 1000 != 0:
            text += "." + str(m.microsecond // 1000)
    return text


def main():
    with open("date_texts.txt", "w") as f:
        f.write("# value day ms date time24 time12 ms_of_time_text\n")
        for m in moments():
            day = m.date().toordinal()
            ms = ((m.hour * 60 + m.minute) * 60 + m.second) * 1000 + m.microsecond // 1000
            days = day - EPOCH
            value = days + ms / 86400000 if days >= 0 else days - ms / 86400000
            written = (m.hour * 60 + m.minute) * 60000
            if m.second != 0:
                written += m.second * 1000 + m.microsecond // 1000
            f.write("%r\t%d\t%d\t%s\t%s\t%s\t%d\n" % (
                value, day, ms, m.date().isoformat(), time_text(m, "%H"),
                time_text(m, "%I") + m.strftime(" %p"), written))


main()
