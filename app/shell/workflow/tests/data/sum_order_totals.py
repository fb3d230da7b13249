#!/usr/bin/env python3
"""Recomputes the stored totals of every order from the CSV exports of the
order tables, independently of the application.

Usage: sum_order_totals.py <folder> with os.csv, os1.csv, os2.csv, os5.csv
and os10.csv (comma-delimited, with headers). Prints one line per order of
os.csv, sorted by number: numero, despesas, mo, pc, total, vl_recebido and
vl_saldo, each summed exactly with the decimal module and written with five
decimals, tab-separated.
"""
import csv
import sys
from collections import defaultdict
from decimal import Decimal, ROUND_HALF_EVEN

folder = sys.argv[1]


def rows(name):
    with open(f'{folder}/{name}.csv', newline='', encoding='cp1252') as f:
        return list(csv.DictReader(f))


def sums(name, column):
    totals = defaultdict(Decimal)
    for r in rows(name):
        if r[column] != '':
            totals[int(r['numero'])] += Decimal(r[column])
    return totals


def five(d):
    return str(d.quantize(Decimal('0.00001'), rounding=ROUND_HALF_EVEN))


received, expenses = sums('os10', 'valor'), sums('os5', 'total')
services, material = sums('os2', 'total'), sums('os1', 'total')
for n in sorted(int(r['numero']) for r in rows('os')):
    total = services[n] + material[n] + expenses[n]
    print('\t'.join([str(n), five(expenses[n]), five(services[n]), five(material[n]),
                     five(total), five(received[n]), five(total - received[n])]))
