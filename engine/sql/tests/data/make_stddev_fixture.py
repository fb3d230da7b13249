#!/usr/bin/env python3
"""Writes stddev_fixture.txt: groups of float values and the sample standard
deviation Python's statistics.stdev gives for each (0 for a single value),
for the STDDEV test of grouped SELECTs.

Run from this folder: python3 make_stddev_fixture.py > stddev_fixture.txt
Line forms: "value <group> <value>" and "stdev <group> <deviation>".
"""
import random
import statistics

rng = random.Random(20261212)
groups = [
    [2.0, 4.0],
    [5.5],
    [0.1] * 7,                      # equal values: a variance near 0
    [0.1] * 3,                      # equal values whose summed squares fall below 0
    [0.7] * 7,
    [1e6 + 0.25, 1e6 + 0.5, 1e6 + 0.75],
    [-3.25, 0.0, 3.25, 7.5, -12.0],
]
for _ in range(6):
    size = rng.randint(2, 40)
    groups.append([round(rng.uniform(-1000, 1000), 3) for _ in range(size)])
groups.append([rng.choice([0.3, 0.6, 0.9]) for _ in range(25)])

for g, values in enumerate(groups):
    for v in values:
        print(f"value {g} {v!r}")
for g, values in enumerate(groups):
    deviation = statistics.stdev(values) if len(values) > 1 else 0.0
    print(f"stdev {g} {deviation!r}")
