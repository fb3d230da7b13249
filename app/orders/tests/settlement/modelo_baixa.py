#!/usr/bin/env python3
"""An independent model of the settlement posting.

Given the shop's tables before a settlement, the payments of "venda1" and
what the settlement window and the workstation hand over, it computes every
table of the shop as it must be afterwards, and compares that with the
tables the program left, as multisets of rows.

    modelo_baixa.py dados.json [--ou-ausente]

dados.json: {"antes": {table: [row, ...]}, "depois": {...},
             "tamanhos": {table: {column: size of a text column}},
             "contexto": {...}}
Rows are objects of column -> value (null, bool, int, float, text; dates as
"yyyy-mm-dd", times as "hh:mm:ss"); "antes" also holds "venda1".
With --ou-ausente the settlement may also be wholly absent: every table
unchanged but the counters of "sistema".
Exit status 0 when the tables match; the differences are printed.
"""
import json
import sys
from collections import Counter
from decimal import Decimal, ROUND_HALF_EVEN


def sql_valor(x):
    """An amount as written into SQL: five decimals, half to even."""
    return float(Decimal(repr(float(x))).quantize(Decimal("0.00001"), ROUND_HALF_EVEN))


def dois(x):
    return float(Decimal(repr(float(x))).quantize(Decimal("0.01"), ROUND_HALF_EVEN))


def int0(v):
    """The integer of "0" + the text: empty or null is 0."""
    if v is None:
        return 0
    if isinstance(v, (int, float)) and not isinstance(v, bool):
        return int(v)
    t = str(v).strip()
    return int(t) if t.lstrip("-").isdigit() else 0


def int_ou_nulo(v):
    if v is None or str(v).strip() == "":
        return None
    return int(str(v).strip())


def txt(v):
    return "" if v is None else str(v)


def ean13(doze):
    soma = sum(int(c) * (1 if i % 2 == 0 else 3) for i, c in enumerate(doze))
    return str((10 - soma % 10) % 10)


def modelo(antes, contexto, tamanhos):
    tabelas = {t: [dict(r) for r in linhas] for t, linhas in antes.items() if t != "venda1"}
    venda1 = antes["venda1"]
    numero = contexto["os"]
    os_ = next(r for r in tabelas["os"] if r["numero"] == numero)
    sistema = tabelas["sistema"][0]
    pdv = bool(tabelas["configos"] and tabelas["configos"][0].get("pdv"))
    cliente = next((r for r in tabelas["cliente"] if r["codigo"] == os_["codigo"]), None)
    produtos = {r["codigo"]: r for r in tabelas["produtos"]}

    M = int0(sistema["movimento"]) + 1
    N = int0(sistema["CUPOM_Numero_sequencial"]) + 1
    proximo_cr = int0(sistema["CR_Numero_sequencial"])
    T, H = contexto["data"], contexto["hora"]
    desconto, percentual, juros = contexto["desconto"], contexto["percentual"], contexto["juros"]
    P = percentual if percentual > 0 else 0
    K = any(v["evento"] == 7 for v in venda1)
    F = contexto["F"]
    quem = int_ou_nulo(contexto["quementrou"])
    n = str(numero)
    d1, i1 = txt(os_["descid1"]), txt(os_["id1"])

    novas = {t: [] for t in tabelas}

    def insere(tabela, **valores):
        linha = {c: None for c in tabelas_colunas[tabela]}
        for c, v in valores.items():
            assert c in linha, (tabela, c)
            tam = tamanhos.get(tabela, {}).get(c)
            if isinstance(v, str) and tam is not None:
                v = v[:tam]
            linha[c] = v
        novas[tabela].append(linha)

    def ficha(qtde, descricao, documento, debito, credito, funcion, tipo):
        insere("ficha", codigo=int0(os_["codigo"]), data=T, qtde=qtde, descricao=descricao,
               documento=documento, debito=sql_valor(debito), debito_liquido=sql_valor(debito),
               credito=sql_valor(credito), credito_liquido=sql_valor(credito), desconto=0.0,
               movimento=M, movimentocaixa=M, baixado=False, funcion=funcion, lctomanual=False,
               venda=N, tipo_lancamento=tipo)

    vltotal = contexto["vltotal"]
    if vltotal is None:
        vltotal = dois(os_["total"] + juros - desconto)
    insere("cupom", numero=N, data=T, hora=H, codigo=os_["codigo"], produtos=os_["pc"],
           despesas=os_["despesas"], servicos=os_["mo"], desconto=sql_valor(P),
           encargos=sql_valor(juros), total=sql_valor(vltotal), movimento=M,
           vendedor=int0(os_["funcion"]), terminal=contexto["terminal"],
           numero_receita_filial=N, os=True, osnumero=numero,
           filial_geradora_da_receita=int0(sistema["filial"]))

    documento_os = "OS-" + n
    linhas1 = [r for r in tabelas["os1"] if r["numero"] == numero]
    for c, l in enumerate(linhas1, start=1):
        insere("cupom1", numero=N, item=int(str(N % 100000000) + "%02d" % c), codigo=int0(l["codigo"]),
               qtde=l["qtde"], valor=l["valor"], custo=l["custo"], custototal=l["custototal"],
               desconto=sql_valor(P), vldesconto=sql_valor(l["total"] * P / 100))
        if K and F:
            ficha(l["qtde"], txt(produtos[l["codigo"]]["descricao"]), documento_os, l["total"], 0,
                  quem, 0)
    ultima_qtde, ultimo_funcion = 0.0, None
    for l in [r for r in tabelas["os2"] if r["numero"] == numero]:
        if K and F:
            ficha(l["qtde"], txt(l["descricao"]), documento_os, l["total"], 0, l["codigo"], 0)
        insere("cupom3", numero=N, codigo=int0(l["codigomo"]), descricao=txt(l["descricao"]),
               un=txt(l["un"]), valor=l["valor"], qtde=l["qtde"], desconto=sql_valor(P),
               vlliquido=sql_valor(l["total"] - l["total"] * P / 100), funcion=l["codigo"])
        ultima_qtde, ultimo_funcion = l["qtde"], l["codigo"]
    for l in [r for r in tabelas["os5"] if r["numero"] == numero]:
        if K and F:
            ficha(l["qtde"], txt(l["descricao"]), documento_os, l["total"], 0, os_["funcion"], 0)
        insere("cupom4", numero=N, codigo=1, descricao=txt(l["descricao"]), un=txt(l["un"]),
               valor=l["valor"], qtde=l["qtde"], total=l["total"], funcion=l["funcion"])
    if K and not F:
        ficha(1.0, "OS Nr." + n + " " + d1 + " " + i1 + " " + txt(os_["descid2"]) + " " +
              txt(os_["id2"]) + " " + txt(os_["descid3"]) + " " + txt(os_["id3"]),
              documento_os, os_["total"], 0, os_["funcion"], 0)
    if K and desconto > 0:
        ficha(ultima_qtde, "DESCONTO DA OS " + n + " " + d1 + " " + i1, documento_os, 0, desconto,
              ultimo_funcion, 6)

    def pdv1(entrada, status, evento, forma, coo):
        insere("pdv1", numero=contexto["turno"], serie=contexto["ip"], coo=coo,
               terminal=contexto["terminal"], data=T, hora=H, entrada=sql_valor(entrada),
               saida=0.0, status=status, forma=forma, cupom=N, evento=evento, movimento=M,
               descricao="", os=numero)

    vales = {}
    for registro, v in enumerate(venda1, start=1):
        dup = "OS-" + n + "/" + "%02d" % registro
        if K and v["evento"] != 7:
            ficha(1.0, "PGTO PARCELA OS " + n + " " + d1 + " " + i1, dup, 0, v["valor"], quem, 4)
        insere("cupom2", numero=N, dup=dup, venc=v["venc"], valor=sql_valor(v["valor"]),
               forma=v["forma"], pgto=bool(v["pgto"]), evento=v["evento"])
        insere("os3", numero=numero, dup=dup, venc=v["venc"], valor=sql_valor(v["valor"]),
               pgto=bool(v["pgto"]), forma=v["forma"], pgto_com_vale_compras=v["evento"] == 5,
               vale_compras_numero=txt(v["numero"]))
        if v["evento"] == 0:
            if pdv:
                pdv1(v["saldo"] or 0, 1, 0, v["forma"], ("%06d" % N)[-6:])
            else:
                insere("caixa", data=T, hora=H, descricao="RECTO OS " + n + " " + d1 + " " + i1,
                       documento=dup, entrada=sql_valor(v["valor"]), saida=0.0, forma=v["forma"],
                       movimento=M, movimentocaixa=M, id=35, terminal=contexto["terminal"],
                       status="INCLUSÃO", origem="OS", caixa=int0(sistema["contacaixa"]),
                       serial=contexto["ip"], operador=quem, cc=int0(sistema["ccvenda"]), cupom=N)
        elif v["evento"] == 1:
            if pdv:
                pdv1(v["valor"], 30, 1, v["forma"], ("%09d" % N)[-9:])
            proximo_cr += 1
            R = proximo_cr
            doze = "51" + ("%02d" % int(sistema["filial"]))[-2:] + ("%08d" % R)[-8:]
            insere("cr", nro=R, codigo=int0(os_["codigo"]), nome=txt(cliente and cliente["nome"]),
                   data=T, descricao="PARCELA OS " + n, documento=doze + ean13(doze),
                   forma_pgto=v["forma"], vencimento=v["venc"], valor=sql_valor(v["valor"]),
                   juro=0.0, multa=0.0, jurop=sistema["juro"], multap=sistema["multa"],
                   tolerancia=int(sistema["tolerancia"]), movimento=M, baixado=False,
                   anulado=False, dtatualizacao=T, tipo=2, cc=int0(sistema["ccvenda"]), id=2,
                   cupom=N)
        elif v["evento"] == 5:
            vales[txt(v["numero"])] = v["valor"]

    depois = {t: [dict(r) for r in linhas] for t, linhas in tabelas.items()}
    for r in depois["cp"]:
        if r["documento"] in vales:
            r.update(movimentocaixa=M, baixado=True, dtbaixa=T, vlpgto=sql_valor(vales[r["documento"]]),
                     cupom=N)
    for r in depois["os"]:
        if r["numero"] == numero:
            r.update(dtbaixa=T, vl_desconto=sql_valor(desconto), taxa_desconto=sql_valor(percentual),
                     vl_juro=sql_valor(juros), status="B", movimento=M, numero_cupom=N)
    s = depois["sistema"][0]
    s["movimento"], s["CUPOM_Numero_sequencial"] = M, N
    if proximo_cr != int0(sistema["CR_Numero_sequencial"]):
        s["CR_Numero_sequencial"] = proximo_cr
    for t in depois:
        depois[t].extend(novas[t])
    depois["venda1"] = [dict(r) for r in venda1]
    return depois


tabelas_colunas = {}


def chave(linha):
    def norm(v):
        # The engine keeps an empty text as null.
        if v == "":
            return None
        if isinstance(v, bool) or v is None or isinstance(v, str):
            return v
        return round(float(v), 6)
    return tuple(sorted((c, norm(v)) for c, v in linha.items()))


def compara(esperado, real, so=None):
    erros = []
    for t in sorted(real):
        if so is not None and t not in so:
            continue
        e = Counter(chave(r) for r in esperado.get(t, []))
        r = Counter(chave(x) for x in real[t])
        for linha in sorted((e - r).elements(), key=str):
            erros.append("falta em %s: %s" % (t, dict(linha)))
        for linha in sorted((r - e).elements(), key=str):
            erros.append("sobra em %s: %s" % (t, dict(linha)))
    return erros


def main():
    # A known code: 400638133393 has the check digit 1.
    assert ean13("400638133393") == "1"
    dados = json.load(open(sys.argv[1], encoding="utf-8"))
    antes, depois = dados["antes"], dados["depois"]
    for t, linhas in antes.items():
        if linhas:
            tabelas_colunas[t] = list(linhas[0].keys())
    for t, cols in dados.get("colunas", {}).items():
        tabelas_colunas[t] = cols
    if "--ou-ausente" in sys.argv:
        outras = [t for t in depois if t != "sistema"]
        if not compara({t: antes[t] for t in outras}, depois, set(outras)):
            print("ausente")
            return 0
    esperado = modelo(antes, dados["contexto"], dados.get("tamanhos", {}))
    erros = compara(esperado, depois)
    for e in erros:
        print(e)
    if not erros:
        print("inteiro")
    return 1 if erros else 0


if __name__ == "__main__":
    sys.exit(main())
