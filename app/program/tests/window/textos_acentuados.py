#!/usr/bin/env python3
"""Reads every text the program can show a clerk (the string literals of
the application's sources, outside its tests) and prints each word of the
shop's vocabulary written without its accent (or with one it does not
take), as "file:line: word -> right | text". Prints nothing when all are
right.

Left out, as they are no text a clerk reads on screen: statements (a literal with an
SQL keyword), the data module's declarations, the schema and the demo
shop's rows, the text printouts (for printers without accented letters),
and names of the data (a literal of one word that starts in
lower case, or one of the column names below). A word joined to others by
"_", "-", ".", "/" or digits is a name (ORDENS_SERVICO_PASTA,
ordens-servico), not a word.

Usage: textos_acentuados.py <app folder>
"""
import os
import re
import sys

# The shop's words that carry an accent, as a clerk must read them (and
# the two accents the words below must not carry).
CERTAS = {
    "codigo": "código", "codigos": "códigos", "numero": "número", "numeros": "números",
    "historico": "histórico", "possivel": "possível", "impossivel": "impossível",
    "nao": "não", "servico": "serviço", "servicos": "serviços", "descricao": "descrição",
    "descricoes": "descrições", "endereco": "endereço", "preco": "preço", "precos": "preços",
    "observacao": "observação", "observacoes": "observações", "situacao": "situação",
    "usuario": "usuário", "usuarios": "usuários", "operacao": "operação",
    "funcionario": "funcionário", "responsavel": "responsável", "inicio": "início",
    "informacao": "informação", "impressao": "impressão", "periodo": "período",
    "orcamento": "orçamento", "credito": "crédito", "cartao": "cartão",
    "configuracao": "configuração", "pagina": "página", "razao": "razão", "voce": "você",
    "tambem": "também", "conexao": "conexão", "estacao": "estação", "opcao": "opção",
    "emissao": "emissão", "calculo": "cálculo", "relatorio": "relatório",
    "comissao": "comissão", "valido": "válido", "invalido": "inválido",
    "invalida": "inválida", "automatico": "automático", "obrigatorio": "obrigatório",
    "referencia": "referência", "ultima": "última", "ultimo": "último",
    "proximo": "próximo", "proxima": "próxima", "sera": "será", "excluido": "excluído",
    "excluida": "excluída", "concluida": "concluída", "concluido": "concluído",
    "atencao": "atenção", "manutencao": "manutenção", "ja": "já", "jká": "já",
    "ítem": "item", "ítens": "itens",
}

# Names of the data and values written without accents on purpose: the
# check-list's column "Descricao", the automatic user's stored name, a
# document's description as stored (the shop's tables keep upper case
# without accents), and the answers "sim" or "nao" of the command line.
NOMES = {"Descricao", "AUTOMATICO", "DOCUMENTO NAO ESPECIFICADO"}
RESPOSTAS = re.compile(r"sim (ou|\|) nao|sim\|nao")

# Files that hold data, not texts, and the text printouts, written for
# printers without accented letters.
DADOS = ("shell/data/module/declarations.cpp", "shop/schema/shop_schema.cpp",
         "shop/demo/demo_shop.cpp", "shop/schema/create_shop.cpp")
SEM_ACENTOS = ("orders/printouts/",)

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
SQL = re.compile(r"(?i)\b(select|insert|update|delete|where|values|from|into|order by|"
                 r"group by|alter|create|drop|join)\b")
SEPARA = re.compile(r"[\s,;:()\[\]{}!?\"'+*]+")
NOME = re.compile(r"[_\-./$=|<>@%\\0-9]")


def sem_comentarios(texto):
    """The source without its comments, lines kept in place."""
    saida, i, n = [], 0, len(texto)
    while i < n:
        c = texto[i]
        if texto.startswith("//", i):
            fim = texto.find("\n", i)
            i = n if fim < 0 else fim
        elif texto.startswith("/*", i):
            fim = texto.find("*/", i + 2)
            fim = n if fim < 0 else fim + 2
            saida.append("\n" * texto.count("\n", i, fim))
            i = fim
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and texto[j] != c and texto[j] != "\n":
                j += 2 if texto[j] == "\\" else 1
            saida.append(texto[i:j + 1])
            i = j + 1
        else:
            saida.append(c)
            i += 1
    return "".join(saida)


def erros(pasta):
    for raiz, pastas, arquivos in os.walk(pasta):
        pastas[:] = sorted(p for p in pastas if p not in ("tests", "testing"))
        for nome in sorted(arquivos):
            if not nome.endswith((".cpp", ".h")):
                continue
            caminho = os.path.join(raiz, nome)
            relativo = os.path.relpath(caminho, pasta)
            if relativo in DADOS or relativo.startswith(SEM_ACENTOS):
                continue
            with open(caminho, encoding="utf-8") as f:
                fonte = sem_comentarios(f.read())
            for numero, linha in enumerate(fonte.split("\n"), 1):
                if linha.lstrip().startswith("#"):
                    continue
                for m in LITERAL.finditer(linha):
                    texto = m.group(1).replace("\\n", " ").replace('\\"', " ")
                    if SQL.search(texto) or texto.strip() in NOMES:
                        continue
                    if " " not in texto.strip() and not re.match(r"&?[A-ZÀ-Ý]", texto.strip()):
                        continue
                    limpo = RESPOSTAS.sub(" ", texto)
                    for palavra in SEPARA.split(limpo):
                        if not palavra or NOME.search(palavra):
                            continue
                        certa = CERTAS.get(palavra.strip("&").lower())
                        if certa is not None:
                            yield f"{relativo}:{numero}: {palavra} -> {certa} | {texto}"


def main():
    achados = list(erros(sys.argv[1]))
    for a in achados:
        print(a)
    return 1 if achados else 0


if __name__ == "__main__":
    sys.exit(main())
