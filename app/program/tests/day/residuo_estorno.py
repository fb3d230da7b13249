#!/usr/bin/env python3
"""What a reversal may leave of a settlement.

Given the shop's tables just before an order was settled and just after
that settlement was reversed, every table must be as it was, rows compared
as multisets, but for what the reversal keeps on purpose:

- the counters of "sistema" (they only move on);
- the workstation's "venda1" (the settlement window's scratch table);
- the order's own settlement fields: dtbaixa, vl_desconto, taxa_desconto,
  vl_juro, movimento, numero_cupom;
- the vouchers it spent: movimentocaixa, dtbaixa, vlpgto and cupom (their
  "baixado" must be false again).

    residuo_estorno.py dados.json

dados.json: {"antes": {table: [row, ...]}, "depois": {...}, "os": N,
             "vales": [document, ...]}
Exit status 0 when only that residue differs; the differences are printed.
"""
import json
import sys
from collections import Counter

IGNORADAS = {"sistema", "venda1"}
CAMPOS_OS = {"dtbaixa", "vl_desconto", "taxa_desconto", "vl_juro", "movimento", "numero_cupom"}
CAMPOS_VALE = {"movimentocaixa", "dtbaixa", "vlpgto", "cupom"}


def chave(linha, fora=()):
    return json.dumps({k: v for k, v in linha.items() if k not in fora}, sort_keys=True)


def compara(tabela, antes, depois, fora_de):
    """Multiset difference; fora_de(row) names the fields a row may change."""
    a = Counter(chave(l, fora_de(l)) for l in antes)
    d = Counter(chave(l, fora_de(l)) for l in depois)
    erros = []
    for k, n in (a - d).items():
        erros.append(f"falta em {tabela} ({n}x): {k}")
    for k, n in (d - a).items():
        erros.append(f"sobra em {tabela} ({n}x): {k}")
    return erros


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        dados = json.load(f)
    antes, depois = dados["antes"], dados["depois"]
    numero, vales = dados["os"], set(dados["vales"])
    erros = []
    for tabela in sorted(set(antes) | set(depois)):
        if tabela in IGNORADAS:
            continue
        if tabela == "os":
            fora = lambda l: CAMPOS_OS if l.get("numero") == numero else ()
        elif tabela == "cp":
            fora = lambda l: CAMPOS_VALE if l.get("documento") in vales else ()
        else:
            fora = lambda l: ()
        erros += compara(tabela, antes.get(tabela, []), depois.get(tabela, []), fora)
    for l in depois.get("cp", []):
        if l.get("documento") in vales and l.get("baixado"):
            erros.append(f"vale ainda baixado: {l['documento']}")
    for e in erros:
        print(e)
    return 1 if erros else 0


if __name__ == "__main__":
    sys.exit(main())
