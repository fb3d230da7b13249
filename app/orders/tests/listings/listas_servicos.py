#!/usr/bin/env python3
"""Recomputes the services listings of the closed orders from the raw rows
of the shop, independently of the application.

Usage: listas_servicos.py <folder> <closing start> <closing end>, dates as
yyyy-mm-dd. The folder holds os.txt (numero|dtbaixa|status, the date as dd/mm/yyyy), os2.txt
(numero|codigomo|descricao|qtde|valor|tempo|codigo) and funcion.txt
(codigo|nome|comissao), one row a line, "|" between columns, NULL for no
value. Prints, with "|" between columns and amounts with two decimals:
  servico|codigo|descricao|qtde|valor|tempo|hh:mm     one per service code
  executor|codigo|nome|qtde|valor|tempo|hh:mm|comissao  one per employee
  linhas|<number of labour lines>
  soma_valores|<sum of the unit values>
  soma_totais|<sum of qtde x valor>
Quantities and values are first rounded to two decimals, as the windows
show them, the hours taken whole; the commission is valor x comissao / 100 rounded half
to even.
"""
import sys
from collections import OrderedDict
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_FLOOR

folder, start, end = sys.argv[1:4]
TWO = Decimal('0.01')


def rows(name):
    with open(f'{folder}/{name}.txt', encoding='utf-8') as f:
        return [line.rstrip('\n').split('|') for line in f if line.strip()]


def num(text):
    return Decimal(0) if text in ('', 'NULL') else Decimal(text).quantize(TWO, ROUND_HALF_EVEN)


def raw(text):
    return Decimal(0) if text in ('', 'NULL') else Decimal(text)


def code(text):
    return 0 if text in ('', 'NULL') else int(text)


def two(d):
    return str(d.quantize(TWO, ROUND_HALF_EVEN))


def hhmm(hours):
    minutes = int((hours * 60).to_integral_value(ROUND_FLOOR))
    return f'{minutes // 60:02d}:{minutes % 60:02d}'


def iso(date):
    day, month, year = date.split('/')
    return f'{year}-{month}-{day}'


closed = {int(n) for n, dtbaixa, status in rows('os')
          if status == 'B' and dtbaixa != 'NULL' and start <= iso(dtbaixa) <= end}
employees = {int(c): (nome, num(comissao)) for c, nome, comissao in rows('funcion')}

services, executors = {}, {}
lines, unit_sum, total_sum = 0, Decimal(0), Decimal(0)
for numero, codigomo, descricao, qtde, valor, tempo, codigo in rows('os2'):
    if int(numero) not in closed:
        continue
    # The hours show as the field holds them; amounts with two decimals.
    q, v, t = num(qtde), num(valor), raw(tempo)
    total = q * v
    lines += 1
    unit_sum += v
    total_sum += total
    s = services.setdefault(code(codigomo), [descricao, Decimal(0), Decimal(0), Decimal(0)])
    e = executors.setdefault(code(codigo), [employees.get(code(codigo), ('', 0))[0],
                                            Decimal(0), Decimal(0), Decimal(0)])
    for row in (s, e):
        row[1] += q
        row[2] += total
        row[3] += t

for c in sorted(services):
    d, q, v, t = services[c]
    print('|'.join(['servico', str(c), d, two(q), two(v), two(t), hhmm(t)]))
for c in sorted(executors):
    n, q, v, t = executors[c]
    rate = employees.get(c, ('', Decimal(0)))[1]
    print('|'.join(['executor', str(c), n, two(q), two(v), two(t), hhmm(t),
                    two(v * rate / 100)]))
print(f'linhas|{lines}')
print(f'soma_valores|{two(unit_sum)}')
print(f'soma_totais|{two(total_sum)}')
