#!/usr/bin/env python3
"""Reference model of when a scheduled event is due, written from the rules
with Python's datetime and calendar, independent of the server's code.

Prints the events ('E' lines), the moments checked ('R' line: first and last
day as date-time serials, then the times of day in milliseconds) and every
due pair ('D event serial'). Serials count days from 1899-12-30."""
import calendar
import datetime as dt
import functools

BASE = dt.datetime(1899, 12, 30)
MS_DAY = 86400000


def serial(d):
    delta = d - BASE
    return delta.days + (delta.seconds * 1000 + delta.microseconds // 1000) / MS_DAY


# Pure, and asked for the same few serials over and over.
@functools.lru_cache(maxsize=None)
def to_dt(s):
    day = int(s // 1)
    ms = round((s - day) * MS_DAY)
    return BASE + dt.timedelta(days=day, milliseconds=ms)


def whole(delta, unit_ms):
    ms = delta.days * MS_DAY + delta.seconds * 1000 + delta.microseconds // 1000
    q = abs(ms) // unit_ms
    return q if ms >= 0 else -q


def windows(e, now):
    t = now.hour * 3600000 + now.minute * 60000 + now.second * 1000
    st, et = to_dt(e['st']), to_dt(e['et'])
    st_ms = st.hour * 3600000 + st.minute * 60000 + st.second * 1000
    et_ms = et.hour * 3600000 + et.minute * 60000 + et.second * 1000
    tw = st_ms <= t <= et_ms
    dw = to_dt(e['sd']).date() <= now.date() <= to_dt(e['ed']).date()
    return tw, dw


def interval_met(e, now, unit_ms):
    if e['last'] == 0:
        return True
    n = whole(now - to_dt(e['last']), unit_ms)
    return n >= 0 and n >= e['interval']


def sunday_first(d):
    return (d.weekday() + 1) % 7  # Python: Monday 0


def day_rule(e, now):
    dom, dow = e['dom'], e['dow']
    if 1 <= dom <= 31:
        return now.day == dom
    if not (1 <= dow <= 7) or not (32 <= dom <= 36):
        return False
    if sunday_first(now) != dow - 1:
        return False
    if dom == 36:
        return now.day > calendar.monthrange(now.year, now.month)[1] - 7
    k = dom - 32
    return 7 * k < now.day <= 7 * k + 7


def due(e, now):
    tw, dw = windows(e, now)
    rt = e['rt']
    if rt == 0:
        return e['last'] == 0 and tw and dw
    if rt == 1:
        return interval_met(e, now, 3600000) and tw and dw
    if rt == 2:
        return interval_met(e, now, MS_DAY) and tw and dw
    if rt == 3:
        return interval_met(e, now, 7 * MS_DAY) and e['days'][sunday_first(now)] and tw and dw
    if rt == 4:
        if not (dw and e['months'][now.month - 1] and day_rule(e, now)):
            return False
        if e['last'] != 0 and to_dt(e['last']).date() == now.date():
            return False
        return tw
    return False


def ev(rt, sd, ed, st, et, interval=0, days=None, dom=1, dow=1, months=None, last=0.0):
    return dict(rt=rt, sd=serial(sd), ed=serial(ed), st=serial(BASE + st), et=serial(BASE + et),
                interval=interval, days=days or [False] * 7, dom=dom, dow=dow,
                months=months or [True] * 12, last=last)


H = lambda h, m=0: dt.timedelta(hours=h, minutes=m)
D = dt.datetime
ALL = [True] * 7
EVENTS = [
    ev(0, D(2020, 1, 1), D(2030, 12, 31), H(10), H(10, 5)),
    ev(0, D(2020, 1, 1), D(2030, 12, 31), H(10), H(10, 5), last=serial(D(2020, 3, 1, 10))),
    ev(1, D(2020, 1, 1), D(2030, 12, 31), H(0), H(23, 59), interval=5, last=serial(D(2024, 2, 29, 7, 30))),
    ev(2, D(2020, 1, 1), D(2030, 12, 31), H(2), H(3), interval=2, last=serial(D(2021, 11, 8, 2))),
    ev(2, D(2020, 1, 1), D(2030, 12, 31), H(2), H(3), interval=0, last=serial(D(2031, 1, 1))),
    ev(3, D(2020, 1, 1), D(2030, 12, 31), H(8), H(18), interval=1, days=[False, True] + [False] * 5,
       last=serial(D(2022, 6, 6, 8))),
    ev(3, D(2020, 1, 1), D(2030, 12, 31), H(8), H(18), interval=3, days=ALL, last=serial(D(2025, 1, 1, 8))),
    ev(4, D(2020, 1, 1), D(2030, 12, 31), H(9), H(17), dom=33, dow=2),
    ev(4, D(2020, 1, 1), D(2030, 12, 31), H(9), H(17), dom=36, dow=6,
       months=[m % 2 == 0 for m in range(12)]),
    ev(4, D(2020, 1, 1), D(2030, 12, 31), H(9), H(17), dom=31),
    ev(4, D(2020, 1, 1), D(2030, 12, 31), H(9), H(17), dom=29, months=[False, True] + [False] * 10),
    ev(4, D(2020, 1, 1), D(2030, 12, 31), H(9), H(17), dom=15, last=serial(D(2023, 5, 15, 9))),
    ev(4, D(2020, 1, 1), D(2030, 12, 31), H(9), H(17), dom=37, dow=2),
    ev(2, D(2020, 1, 1), D(2030, 12, 31), H(23), H(1)),
    ev(2, D(2020, 1, 1), D(2019, 12, 31), H(0), H(23, 59)),
    ev(5, D(2020, 1, 1), D(2030, 12, 31), H(0), H(23, 59)),
    ev(1, D(2023, 3, 10), D(2023, 3, 20), H(12), H(12), interval=1, last=serial(D(2023, 3, 15, 11, 59))),
]
TIMES = [0, 2 * 3600000 + 30 * 60000, 10 * 3600000 + 2 * 60000, 12 * 3600000, 17 * 3600000, 23 * 3600000 + 59 * 60000]
FIRST, LAST = D(2020, 1, 1), D(2030, 12, 31)


def flags(f):
    return ''.join('1' if x else '0' for x in f)


def main():
    for i, e in enumerate(EVENTS):
        print('E %d %d %r %r %r %r %d %s %d %d %s %r' % (
            i, e['rt'], e['sd'], e['ed'], e['st'], e['et'], e['interval'], flags(e['days']), e['dom'], e['dow'],
            flags(e['months']), e['last']))
    print('R %d %d %s' % (serial(FIRST), serial(LAST), ' '.join(str(t) for t in TIMES)))
    day = FIRST
    while day <= LAST:
        for t in TIMES:
            now = day + dt.timedelta(milliseconds=t)
            for i, e in enumerate(EVENTS):
                if due(e, now):
                    print('D %d %d %d' % (i, serial(day), t))
        day += dt.timedelta(days=1)


if __name__ == '__main__':
    main()
