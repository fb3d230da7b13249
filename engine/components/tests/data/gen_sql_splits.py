#!/usr/bin/env python3
"""Writes sql_splits.txt, SQL scripts and the statements they split into,
computed here by a splitter of their own (regular expressions over the
script's bytes), for the tests of the query component's scanner.

The rules: a statement ends after a ";" outside single- and double-quoted
texts (a doubled quote stays inside), bracketed names and comments ("--"
to the end of the line, "/* */"); the blanks, control characters and
comments after the ";" belong to that statement. A parameter is ":" and a
double-quoted name, a bracketed name or a run of letters, digits and
"_!$@" and bytes 128 to 254; in the statement it becomes "?". A statement
starts at the line and column where the previous one stopped; CR, LF and
CR LF each count one line wherever they stand.

Each row: the script, then per statement its text, start line, start
column and its parameter names joined by "|". Texts escape "\\", tab, CR,
LF and bytes outside printable ASCII (\\xHH).

Run from this folder: python3 gen_sql_splits.py
"""
import random
import re

random.seed(55)

NAME = rb'[A-Za-z0-9_!$@\x80-\xfe]*'
TOKEN = re.compile(
    rb'(?P<blank>[\x00-\x20])'
    rb'|(?P<comment>--[^\r\n]*|/\*.*?(?:\*/|\Z))'
    rb"|(?P<quoted>'(?:[^']|'')*'?|\"(?:[^\"]|\"\")*\"?)"
    rb'|(?P<bracket>\[[^\]]*\]?)'
    rb'|(?P<param>:(?:"(?:[^"]|"")*"?|\[[^\]]*\]?|' + NAME + rb'))'
    rb'|(?P<end>;)'
    rb'|(?P<other>.)', re.S)


def param_name(token):
    body = token[1:]
    if body.startswith(b'"'):
        inner = re.match(rb'"((?:[^"]|"")*)', body).group(1)
        return inner.replace(b'""', b'"')
    if body.startswith(b'['):
        return re.match(rb'\[([^\]]*)', body).group(1)
    return body


def line_and_column(script, offset):
    head = script[:offset]
    breaks = list(re.finditer(rb'\r\n|\r|\n', head))
    line = 1 + len(breaks)
    start = breaks[-1].end() if breaks else 0
    return line, offset - start + 1


def split(script):
    tokens = [(m.lastgroup, m.group(0), m.start()) for m in TOKEN.finditer(script)]
    statements = []
    i = 0
    while i < len(tokens):
        start = tokens[i][2]
        text, names = b'', []
        while i < len(tokens):
            kind, token, _ = tokens[i]
            i += 1
            if kind == 'param':
                text += b'?'
                name = param_name(token)
                if name:
                    names.append(name)
                continue
            text += token
            if kind == 'end':
                while i < len(tokens) and tokens[i][0] in ('blank', 'comment'):
                    text += tokens[i][1]
                    i += 1
                break
        line, column = line_and_column(script, start)
        statements.append((text, line, column, names))
    return statements


PIECES = [
    b'SELECT a FROM t', b'UPDATE os SET n = n + 1', b'INSERT INTO os VALUES (1, 2)',
    b' ', b'  ', b'\t', b'\r', b'\n', b'\r\n', b'\n\r', b';', b';', b';',
    b"'a;b'", b"'it''s'", b"'x\r\ny'", b"'a\nb;'", b"''", b'"q;uo""te"', b'"a\rb"',
    b'[na me;]', b'[x\ny]', b'-- c;omment', b'--', b'/* a; b */', b'/* x\r\n y */',
    b'/**/', b'/* ; \n', b':p', b':p', b':nome_1', b':"a b"', b':"x""y"', b':[c d]',
    b':\xe7\xe3o', b':$v!@', b':', b': ', b'::p', b'a:b', b'10:30', b'WHERE x = :x',
    b'-', b'/', b'*', b'(', b')', b',', b'=', b'\xe9', b'\x01',
]


def script():
    return b''.join(random.choice(PIECES) for _ in range(random.randint(1, 40)))


def escape(text):
    out = []
    for b in text:
        c = chr(b)
        if c == '\\':
            out.append('\\\\')
        elif c == '\t':
            out.append('\\t')
        elif c == '\r':
            out.append('\\r')
        elif c == '\n':
            out.append('\\n')
        elif 32 <= b < 127:
            out.append(c)
        else:
            out.append('\\x%02x' % b)
    return ''.join(out)


def main():
    scripts = [
        b'UPDATE os SET n = 1; DELETE FROM os',
        b"SELECT ':x', [a:b], \"c:d\" FROM t WHERE n = :n; -- done\r\nSELECT 1",
        b'SELECT 1; /* two\nlines */\nSELECT :a, :a',
        b"INSERT INTO t VALUES ('one\r\ntwo');\nSELECT 2;\r\n  SELECT 3",
        b'SELECT :x',
    ] + [script() for _ in range(400)]
    with open('sql_splits.txt', 'w', newline='\n') as f:
        f.write('# script, then per statement: text, start line, start column, '
                'parameter names joined by "|"\n')
        for s in scripts:
            fields = [escape(s)]
            for text, line, column, names in split(s):
                fields += [escape(text), str(line), str(column),
                           escape(b'|'.join(names))]
            f.write('\t'.join(fields) + '\n')


if __name__ == '__main__':
    main()
