#!/usr/bin/env python3
"""The customer's credit sums computed by sqlite3 over rows exported from
the shop: loads cr.csv (codigo;valor;baixado) and ficha.csv
(codigo;debito;credito;desconto;baixado) into an in-memory database and
prints, per customer code given, "codigo;receber;debito;credito;desconto".

Empty fields are nulls; baixado is 1, 0 or null. The shop's engine counts a
null baixado as "not true", which sqlite must be told."""
import csv
import sqlite3
import sys


def load(db, table, path, columns):
    db.execute(f"create table {table} (codigo integer, " +
               ", ".join(f"{c} real" for c in columns[1:]) + ")")
    with open(path, newline="") as f:
        for row in csv.reader(f, delimiter=";"):
            db.execute(f"insert into {table} values ({','.join('?' * len(row))})",
                       [None if v == "" else float(v) for v in row])


def main():
    cr, ficha, codes = sys.argv[1], sys.argv[2], sys.argv[3:]
    db = sqlite3.connect(":memory:")
    load(db, "cr", cr, ["codigo", "valor", "baixado"])
    load(db, "ficha", ficha, ["codigo", "debito", "credito", "desconto", "baixado"])
    aberto = "(baixado is null or baixado <> 1)"
    for code in codes:
        (receber,) = db.execute(
            f"select coalesce(sum(valor),0) from cr where {aberto} and codigo=?", (code,)).fetchone()
        debito, credito, desconto = db.execute(
            "select coalesce(sum(debito),0), coalesce(sum(credito),0), "
            f"coalesce(sum(debito*(desconto/100)),0) from ficha where {aberto} and codigo=?",
            (code,)).fetchone()
        print(f"{code};{receber!r};{debito!r};{credito!r};{desconto!r}")


if __name__ == "__main__":
    main()
