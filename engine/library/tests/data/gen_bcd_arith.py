#!/usr/bin/env python3
"""Writes bcd_arith.txt: BCD arithmetic results of Python's decimal module
for the evaluator's tests.

Operands are BCD values with up to four decimals (currency: a signed 64-bit
count of ten-thousandths) and whole numbers (large integers). Sums,
differences and products by a whole number are exact; a product of two
BCDs and every quotient are rounded half to even to four decimals. A zero
divisor gives NULL; a result outside the currency range gives OVERFLOW.
Each line: op, left, left kind, right, right kind, result.

Run once from this folder: python3 gen_bcd_arith.py
"""
import decimal
import random
from decimal import Decimal

decimal.getcontext().prec = 80
Q = Decimal("0.0001")
MIN = Decimal("-922337203685477.5808")
MAX = Decimal("922337203685477.5807")


def bcd(rng):
    scale = rng.choice([1, 100, 10**6, 10**10, 10**14, 9 * 10**14])
    kind = rng.random()
    if kind < 0.05:
        return Decimal(0)
    if kind < 0.2:
        # Small values whose products and quotients land on halves.
        v = Decimal(rng.randint(-999, 999)) / Decimal(rng.choice([2, 4, 8, 10000, 20000]))
        return v.quantize(Q, rounding=decimal.ROUND_DOWN)
    v = Decimal(rng.randint(-scale * 10000, scale * 10000)) / 10000
    return max(MIN, min(MAX, v))


def whole(rng):
    kind = rng.random()
    if kind < 0.05:
        return 0
    if kind < 0.5:
        return rng.randint(-100, 100)
    return rng.randint(-10**12, 10**12)


def result(op, a, b):
    if op == "+":
        r = a + b
    elif op == "-":
        r = a - b
    elif op == "*":
        r = (a * b).quantize(Q, rounding=decimal.ROUND_HALF_EVEN)
    else:
        if b == 0:
            return "NULL"
        r = (a / b).quantize(Q, rounding=decimal.ROUND_HALF_EVEN)
    if r < MIN or r > MAX:
        return "OVERFLOW"
    return str(r.quantize(Q))


def main():
    rng = random.Random(20240618)
    lines = []
    for _ in range(3000):
        op = rng.choice("+-*/")
        kinds = rng.choice([("bcd", "bcd"), ("bcd", "int"), ("int", "bcd")])
        a = bcd(rng) if kinds[0] == "bcd" else whole(rng)
        b = bcd(rng) if kinds[1] == "bcd" else whole(rng)
        r = result(op, Decimal(a), Decimal(b))
        fa = str(a.quantize(Q)) if kinds[0] == "bcd" else str(a)
        fb = str(b.quantize(Q)) if kinds[1] == "bcd" else str(b)
        lines.append(f"{op}\t{fa}\t{kinds[0]}\t{fb}\t{kinds[1]}\t{r}\n")
    with open("bcd_arith.txt", "w", newline="\n") as f:
        f.write("# op left kind right kind result (python3 gen_bcd_arith.py)\n")
        f.writelines(lines)


if __name__ == "__main__":
    main()
