#!/usr/bin/env python3
"""Writes rounding_cases.txt, the reference table of the money texts.

Each amount is taken as Python's repr of the double (its shortest round-trip
text) and rounded with the decimal module: a discarded part from one half up
to one half plus 0.00001 of the last kept unit is first set to exactly one
half, then ROUND_HALF_EVEN decides. A result of zero has no sign. The output
is committed beside this script, so the tests need no Python at run time.
Run from this folder: python3 gen_rounding_cases.py
Fields (tab-separated): repr of the double, rounded to 2 decimals, the
14-column display text, rounded to 5 decimals, the SQL literal.
"""
import random
from decimal import Decimal, ROUND_FLOOR, ROUND_HALF_EVEN, getcontext

getcontext().prec = 1000
rng = random.Random(20240611)


def abnt(x, places):
    d = Decimal(repr(x))
    negative = d.is_signed()
    m = abs(d)
    scaled = m.scaleb(places)
    whole = scaled.to_integral_value(rounding=ROUND_FLOOR)
    frac = scaled - whole
    if Decimal('0.5') <= frac <= Decimal('0.50001'):
        m = (whole + Decimal('0.5')).scaleb(-places)
    r = m.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_EVEN)
    if r == 0:
        negative = False
    return -r if negative else r


def plain(r):
    return format(r, 'f')


def display(r, places):
    text = format(r, ',.%df' % places).replace(',', '_').replace('.', ',').replace('_', '.')
    return text.rjust(14)


values = [0.0, -0.0, 0.015, 0.025, 0.035, 0.045, 1.005, 2.675, 1.015, 1.025, -0.015, -0.025,
          -0.005, -0.004999, 0.004999, 0.005, 1234.5, -2.0, 1.4850000000000001, 0.1 + 0.2,
          0.7 + 0.1, 1.1 * 1.35, 0.125, 0.135, 0.125000001, 0.1250001, 0.12500001, 0.12500002,
          0.12501, 0.1250100001, 0.124999999, 999999.995, 999999.985, 999999.99, 1000000.0,
          -1000000.0, 1234567.895, 99999999999.995, -99999999.99, -100000000.0, 123456789.125,
          1e15, 1e22, -1e22, 5e-324, 1e-7, 0.000005, 0.000015, 0.000025, 0.0000250001,
          0.00002500001, 1.000005, 1.000015, 12345.678905, 12345.678915, 0.5, 1.5, 2.5,
          17.955, 10.235, 0.285, 1.455, 4.35 * 3, 19.99 * 3, 0.1 * 3, 33.333333333333336]
for _ in range(150):
    text = '%d.%0*d' % (rng.randint(0, 10 ** rng.randint(0, 8)), 6, rng.randint(0, 999999))
    text = text[:len(text) - rng.randint(0, 5)]
    values.append(rng.choice([-1, 1]) * float(text))
for _ in range(150):
    # Halves at two and at five decimals as typed.
    places = rng.choice([3, 6])
    digits = rng.randint(0, 10 ** rng.randint(1, 9))
    text = str(digits * 10 + 5)
    text = text.rjust(places + 1, '0')
    values.append(rng.choice([-1, 1]) * float(text[:-places] + '.' + text[-places:]))
for _ in range(150):
    # Quantity times price, and sums of amounts: binary artefacts.
    q = round(rng.uniform(0, 1000), rng.randint(0, 3))
    p = round(rng.uniform(0, 5000), 2)
    values.append(q * p)
    values.append(sum(round(rng.uniform(0, 100), 2) for _ in range(rng.randint(2, 9))))
for _ in range(50):
    values.append(rng.choice([-1, 1]) * rng.random() * 10 ** rng.randint(-8, 16))

with open('rounding_cases.txt', 'w') as f:
    f.write('# repr\tABNT 2 decimals\tdisplay\tABNT 5 decimals\tSQL literal\n')
    for x in values:
        r2, r5 = abnt(x, 2), abnt(x, 5)
        f.write('\t'.join([repr(x), plain(r2), display(r2, 2), plain(r5), plain(r5)]) + '\n')
