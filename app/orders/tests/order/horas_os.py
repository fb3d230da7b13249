#!/usr/bin/env python3
"""Writes horas_os.tsv: the labour line's time conversions computed in exact
decimal arithmetic, the table the C++ conversion is checked against.

Rows "H<TAB>hh:mm<TAB>time" (hours field to decimal hours, minutes above 59
carried into the hours) and "T<TAB>time<TAB>hh:mm" (decimal hours to the
hours field; empty when not above 0)."""
from decimal import Decimal, ROUND_FLOOR
from pathlib import Path


def amount(d):
    return f"{d:.2f}".replace(".", ",")


def time_of(hh, mm):
    hh += mm // 60
    mm %= 60
    hundredths = (Decimal(mm) / Decimal(60) * 100).to_integral_value(ROUND_FLOOR)
    return Decimal(hh) + hundredths / 100


def hours_of(t):
    if t <= 0:
        return ""
    whole = t.to_integral_value(ROUND_FLOOR)
    minutes = ((t - whole) * 60).to_integral_value(ROUND_FLOOR)
    return f"{int(whole) % 100:02d}:{int(minutes):02d}"


rows = []
for hh in (0, 1, 2, 23, 99):
    for mm in range(100):
        rows.append(f"H\t{hh:02d}:{mm:02d}\t{amount(time_of(hh, mm))}")
for c in range(0, 1001):
    t = Decimal(c) / 100
    rows.append(f"T\t{amount(t)}\t{hours_of(t)}")
Path(__file__).with_name("horas_os.tsv").write_text("\n".join(rows) + "\n")
