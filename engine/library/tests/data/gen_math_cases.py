#!/usr/bin/env python3
"""Writes math_cases.tsv: reference values of the mathematical functions.

One row per case:
  FUNCTION  x  y  expected
x and y are decimal texts (y "-" for the functions of one argument);
expected is the C library's result as a hexadecimal double (float.hex),
"NULL" where the function turns its failure into null (ACOS, ASIN, COT,
EXP, LOG, LOG10) or "ERROR" where it raises (the others). Python's math
module computes through the platform's C library.

Run from this folder: python3 gen_math_cases.py > math_cases.tsv
"""
import math
import sys

CATCHING = {"ACOS", "ASIN", "COT", "EXP", "LOG", "LOG10"}

ONE = {
    "ACOS": math.acos, "ASIN": math.asin, "ATAN": math.atan,
    "COS": math.cos, "SIN": math.sin, "TAN": math.tan,
    "COT": lambda x: 1.0 / math.tan(x),
    "DEGREES": math.degrees, "RADIANS": math.radians,
    "EXP": math.exp, "LOG": math.log, "LOG10": math.log10, "SQRT": math.sqrt,
}
TWO = {"ATAN2": math.atan2, "POWER": math.pow}

XS = ["0", "1", "-1", "0.5", "-0.5", "2", "-2", "0.001", "3.14159", "10", "-10",
      "100.25", "1000", "-1000", "1e-300", "123456.789", "0.7071067811865476"]
PAIRS = [("1", "1"), ("-1", "1"), ("1", "-1"), ("0", "-1"), ("2", "10"), ("2", "0.5"),
         ("10", "-2"), ("1.5", "2.5"), ("-8", "3"), ("-8", "0.3333333333333333"),
         ("10", "400"), ("0", "0"), ("0", "2"), ("3", "-0.5"), ("1e-300", "2")]


def outcome(name, fn, *args):
    try:
        r = fn(*args)
    except (ValueError, OverflowError, ZeroDivisionError):
        return "NULL" if name in CATCHING else "ERROR"
    if math.isinf(r) or math.isnan(r):
        return "NULL" if name in CATCHING else "ERROR"
    return r.hex()


def main():
    out = ["# function\tx\ty\texpected"]
    for name, fn in ONE.items():
        for x in XS:
            out.append("%s\t%s\t-\t%s" % (name, x, outcome(name, fn, float(x))))
    for name, fn in TWO.items():
        for x, y in PAIRS:
            out.append("%s\t%s\t%s\t%s" % (name, x, y, outcome(name, fn, float(x), float(y))))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
