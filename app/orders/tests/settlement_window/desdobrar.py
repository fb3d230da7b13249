#!/usr/bin/env python3
"""Writes desdobrar.tsv: the instalments of an amount computed in exact
decimal arithmetic, the table the settlement's split is checked against.

Each row: amount, monthly rate, count, first day, interval, then the
instalments' amounts with interest, their amounts without interest and
their days after today, each list joined by ";" (amounts with two decimals
and a comma)."""
from decimal import Decimal, getcontext
from pathlib import Path

getcontext().prec = 60

TOLERANCE = Decimal("0.0001")  # what may follow the half of the kept unit


def abnt(x, places=2):
    """ABNT NBR 5891: above half up, below half down, exactly half (or
    half plus at most 0.00001 of the kept unit) to the even digit."""
    sign = -1 if x < 0 else 1
    x = abs(x)
    unit = Decimal(1).scaleb(-places)
    kept = (x / unit).to_integral_value(rounding="ROUND_FLOOR")
    rest = x / unit - kept  # the discarded part, in kept units
    if rest > Decimal("0.5") + TOLERANCE / 10:
        kept += 1
    elif rest >= Decimal("0.5"):
        if kept % 2 == 1:
            kept += 1
    return sign * kept * unit


def desdobrar(v, j, n, s, p):
    a = abnt(v / n)
    rows = []
    juros = Decimal(0)
    for i in range(1, n + 1):
        d = s + p * (i - 1)
        juro = (j / 100 * a / 30) * d
        juros += juro
        rows.append([a + Decimal(0), a, d])
    m = abnt(juros / n)
    total = abnt(v + juros)
    for r in rows:
        r[0] = abnt(a + m)
    soma = sum(r[0] for r in rows)
    if soma != total:
        rows[0][0] += total - soma
    return rows


def amount(d):
    return f"{d:,.2f}".replace(",", " ").replace(".", ",").replace(" ", ".")


def main():
    amounts = ["0.01", "1", "10", "99.99", "100", "333.33", "1234.56", "1000000"]
    rates = ["0", "1", "2", "2.5", "3.33", "10"]
    counts = [1, 2, 3, 7, 12]
    firsts = [0, 1, 30]
    intervals = [0, 15, 30]
    out = []
    for v in amounts:
        for j in rates:
            for n in counts:
                for s in firsts:
                    for p in intervals:
                        rows = desdobrar(Decimal(v), Decimal(j), n, s, p)
                        out.append("\t".join([
                            v, j, str(n), str(s), str(p),
                            ";".join(amount(r[0]) for r in rows),
                            ";".join(amount(r[1]) for r in rows),
                            ";".join(str(r[2]) for r in rows)]))
    Path(__file__).with_name("desdobrar.tsv").write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
