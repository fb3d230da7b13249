#!/usr/bin/env python3
"""Writes the reference tables for the number, currency and date-time tests.

Computed once with Python's own float formatting, decimal arithmetic and
calendar; the outputs are committed beside this script so the tests need no
Python at run time. Run from this folder: python3 gen_numeric_cases.py
Each output line holds tab-separated fields; '#' lines are comments.
"""
import datetime
import random
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_HALF_UP, ROUND_DOWN, getcontext

getcontext().prec = 200
rng = random.Random(20240305)
MAX_CURR = 2**63 - 1
MIN_CURR = -2**63


def general(x):
    """'%.15G' re-spelled: exponent without '+' and leading zeros."""
    s = '%.15G' % x
    if 'E' in s:
        mant, exp = s.split('E')
        s = mant + 'E' + str(int(exp))
    return s


def write(name, header, rows):
    with open(name, 'w') as f:
        f.write('# ' + header + '\n')
        for r in rows:
            f.write('\t'.join(str(v) for v in r) + '\n')


# float -> general format, 15 figures
floats = [0.5, 1234.5, 1e20, 1e15, 1e14, 1e-5, 1e-4, 0.1 + 0.2, 123456789012345678.0,
          -1.5, 999999999999999.0, 9999999999999999.0, 0.000123456789, 5e-324,
          1.7976931348623157e308, 2.2250738585072014e-308, 100.0, -0.001, 12345678901234.5,
          1.0 / 3, 2.0 / 3, -2.5e-10, 314159.26535897932]
for _ in range(300):
    floats.append(rng.choice([-1, 1]) * rng.random() * 10 ** rng.randint(-30, 30))
# Values whose shortest text is short, as money and measures are, and the
# figures around fifteen where the shortest text stops being the rounded one;
# drawn apart so the tables after this one stay as they were.
short_rng = random.Random(20261213)
for _ in range(300):
    floats.append(short_rng.randint(-10**9, 10**9) / short_rng.choice([1, 10, 100, 1000, 10000]))
for figures in range(12, 18):
    for _ in range(20):
        floats.append(float(short_rng.randint(10**(figures - 1), 10**figures - 1)) *
                      10.0 ** short_rng.randint(-25, 25))
for figures in range(13, 18):
    for e in (-6, -5, -4, -3, 0, 13, 14, 15, 16):
        floats.append(float('0.' + '9' * figures + 'e' + str(e)))
        floats.append(float('1.' + '0' * (figures - 2) + '1e' + str(e)))
floats += [0.1, 0.7, 2.675, 1.005, 9.5, 0.95, 1e-4 - 1e-20, 1e15 - 0.5, 123456789012345.0,
           1234567890123456.0, 4.9e-324, 1e-310, 2.2250738585072014e-308 * 2, 1e308, 1e22, 1e23]
write('float_general.txt', 'repr of a double, its general-format text',
      [(repr(x), general(x)) for x in floats])

# decimal text -> currency (round half to even beyond four decimals)
def curr_of(text):
    v = (Decimal(text) * 10000).quantize(Decimal(1), rounding=ROUND_HALF_EVEN)
    return int(v) if MIN_CURR <= v <= MAX_CURR else 'ERROR'

curr_texts = ['0', '1', '-1', '12.3456', '12.34565', '12.34575', '-12.34565', '0.00005',
              '0.00015', '0.000050000001', '-0.00005', '922337203685477.5807',
              '922337203685477.5808', '-922337203685477.5808', '-922337203685477.5809',
              '922337203685477.58074999', '922337203685477.58075', '1e3', '1.5E-2',
              '123456789012345678901234567890e-20', '0.0000000000000000000000001',
              '99999999999999999999', '100000000000000', '.5', '5.', '-0']
for _ in range(200):
    digits = ''.join(rng.choice('0123456789') for _ in range(rng.randint(1, 22)))
    point = rng.randint(0, len(digits))
    t = digits[:point] + '.' + digits[point:]
    if rng.random() < 0.5:
        t = '-' + t
    curr_texts.append(t)
write('curr_text.txt', 'decimal text ("." separator), currency count or ERROR',
      [(t, curr_of(t)) for t in curr_texts])

# double -> currency, exactly from the binary value, half to even
def float_curr(x):
    v = (Decimal(x) * 10000).quantize(Decimal(1), rounding=ROUND_HALF_EVEN)
    return int(v) if MIN_CURR <= v <= MAX_CURR else 'ERROR'

fc = [0.5, 0.00005, 0.00015, 0.00025, -0.00005, 1.23455, 2.675, 1e15, 9.2e14, -9.2e14,
      922337203685477.5, 1e-20, 0.1, 0.3]
for _ in range(200):
    fc.append(rng.choice([-1, 1]) * rng.random() * 10 ** rng.randint(-6, 14))
write('float_curr.txt', 'repr of a double, currency count or ERROR', [(repr(x), float_curr(x)) for x in fc])

# currency products and quotients, half to even
def curr_mul(a, b):
    v = (Decimal(a) * Decimal(b) / 10000).quantize(Decimal(1), rounding=ROUND_HALF_EVEN)
    return int(v) if MIN_CURR <= v <= MAX_CURR else 'ERROR'

def curr_div(a, b):
    if b == 0:
        return 'ERROR'
    v = (Decimal(a) * 10000 / Decimal(b)).quantize(Decimal(1), rounding=ROUND_HALF_EVEN)
    return int(v) if MIN_CURR <= v <= MAX_CURR else 'ERROR'

pairs = [(15000, 15000), (5, 5000), (15, 5000), (-15, 5000), (25, 2000), (MAX_CURR, 10000),
         (MAX_CURR, 10001), (MIN_CURR, 10000), (MIN_CURR, -10000), (10000, 30000), (20000, 30000),
         (-20000, 30000), (1, 20000), (3, 20000), (0, 0), (1, 0)]
for _ in range(200):
    a = rng.randint(-10**rng.randint(1, 18), 10**rng.randint(1, 18))
    b = rng.randint(-10**rng.randint(1, 10), 10**rng.randint(1, 10))
    pairs.append((a, b))
write('curr_arith.txt', 'a, b (counts), a*b, a/b (counts or ERROR)',
      [(a, b, curr_mul(a, b), curr_div(a, b)) for a, b in pairs])

# RoundCurr / TruncCurr on counts, halves away from zero
def round_curr(n, c):
    q = Decimal(1).scaleb(-min(n, 4))
    v = (Decimal(c) / 10000).quantize(q, rounding=ROUND_HALF_UP) * 10000
    return int(v) if MIN_CURR <= v <= MAX_CURR else 'ERROR'

def trunc_curr(n, c):
    q = Decimal(1).scaleb(-min(n, 4))
    return int((Decimal(c) / 10000).quantize(q, rounding=ROUND_DOWN) * 10000)

rc = [(2, 12350), (2, -12350), (2, 12399), (0, 25000), (0, -25000), (0, 24999), (1, 5),
      (3, 12345), (3, -12345), (4, 12345), (7, 12345), (0, MAX_CURR), (2, MAX_CURR),
      (0, MIN_CURR), (3, MIN_CURR), (1, -12350), (0, 5000), (0, -5000), (0, 4999)]
for _ in range(200):
    rc.append((rng.randint(0, 5), rng.randint(-10**rng.randint(1, 18), 10**rng.randint(1, 18))))
write('round_curr.txt', 'n, count, RoundCurr count or ERROR, TruncCurr count',
      [(n, c, round_curr(n, c), trunc_curr(n, c)) for n, c in rc])

# RoundFloat / TruncFloat of decimal values, halves away from zero
rf = [(0, '2.5'), (0, '-2.5'), (1, '0.26'), (1, '-0.26'), (1, '-1.99'), (2, '1.234'),
      (0, '-1.99'), (2, '0.125'), (3, '-7.0625'), (0, '123456789.5'), (2, '3.14159'),
      (5, '2.718281828'), (1, '0.05'), (0, '0.49')]
for _ in range(150):
    n = rng.randint(0, 6)
    # values whose halves are exact in binary or far from a half
    whole = rng.randint(-10**6, 10**6)
    frac = rng.choice(['5', '25', '125', '0625', str(rng.randint(1, 10**8))])
    rf.append((n, '%d.%s' % (whole, frac)))
write('round_float.txt', 'n, decimal value, RoundFloat, TruncFloat (decimal)',
      [(n, v, Decimal(v).quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP),
        Decimal(v).quantize(Decimal(1).scaleb(-n), rounding=ROUND_DOWN)) for n, v in rf])

# day numbers
dates = [datetime.date(1, 1, 1), datetime.date(9999, 12, 31), datetime.date(1899, 12, 30),
         datetime.date(2024, 3, 5), datetime.date(2000, 2, 29), datetime.date(1900, 3, 1),
         datetime.date(5, 1, 2), datetime.date(1582, 10, 15)]
for _ in range(200):
    dates.append(datetime.date.fromordinal(rng.randint(1, datetime.date(9999, 12, 31).toordinal())))
write('day_numbers.txt', 'yyyy-mm-dd text, day number', [('%04d-%02d-%02d' % (d.year, d.month, d.day), d.toordinal()) for d in dates])

# export with format letters against strftime (C locale: English names, AM/PM),
# and import of the same text with strptime
formats = [
    ('dd/mm/yyyy', '%d/%m/%Y'), ('yyyy-mm-dd', '%Y-%m-%d'), ('mm/dd/yyyy', '%m/%d/%Y'),
    ('dd.mm.yyyy', '%d.%m.%Y'), ('hh:nn:ss', '%H:%M:%S'), ('hh:mm:ss', '%H:%M:%S'),
    ('hh:mm', '%H:%M'), ('hh:mm AMPM', '%I:%M %p'), ('hh:nn:ss AMPM', '%I:%M:%S %p'),
    ('dd mmm yyyy', '%d %b %Y'), ('dddd, mmmm dd, yyyy', '%A, %B %d, %Y'), ('ddd', '%a'),
    ('yyyymmdd', '%Y%m%d'), ('hh:nn:ss.zzz', '%H:%M:%S.%f'),
]
stamps = [datetime.datetime(2024, 3, 5, 21, 5, 7, 250000), datetime.datetime(1, 1, 1, 0, 0, 0),
          datetime.datetime(9999, 12, 31, 23, 59, 59, 999000), datetime.datetime(2024, 3, 5, 12, 0, 0),
          datetime.datetime(2024, 3, 5, 0, 30, 0)]
for _ in range(60):
    d = datetime.date.fromordinal(rng.randint(1, datetime.date(9999, 12, 31).toordinal()))
    stamps.append(datetime.datetime(d.year, d.month, d.day, rng.randint(0, 23), rng.randint(0, 59),
                                    rng.randint(0, 59), rng.randint(0, 999) * 1000))
rows = []
for ours, py in formats:
    for t in stamps:
        # strftime writes years below 1000 without padding; four figures here
        text = t.strftime(py.replace('%Y', '%04d' % t.year))
        if py.endswith('%f'):
            text = text[:-3]
        ms = ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.microsecond // 1000
        rows.append((ours, t.toordinal(), ms, text))
write('date_time_format.txt', 'format, day number, ms of day, strftime text', rows)
