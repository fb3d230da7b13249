#!/usr/bin/env python3
"""A peer file service written apart from the client: it answers the six
requests from a folder of its own and logs every request text it got, one
JSON string a line, so the client's wire bytes can be checked against it.
Texts are UTF-8 with XML-escaped values; notes are kept in Windows-1252.

Usage: peer_service.py <folder> <port-file> <log-file>
Listens on 127.0.0.1 at a free port, written to <port-file> once ready;
serves until killed."""
import http.server
import json
import os
import re
import sys
import urllib.parse
import xml.sax.saxutils

FOLDER, PORT_FILE, LOG_FILE = sys.argv[1:4]


def tag(name, text):
    start = text.find("<%s>" % name)
    if start < 0:
        return ""
    start += len(name) + 2
    end = text.find("</%s>" % name)
    return xml.sax.saxutils.unescape(text[start:end], {"&quot;": '"', "&apos;": "'"}) if end >= start else ""


def local(pasta, arquivo):
    name = re.sub(r"[\\/:]", "_", pasta + "\\" + arquivo)
    return os.path.join(FOLDER, name)


class Peer(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self, text):
        with open(LOG_FILE, "a", encoding="utf-8") as log:
            log.write(json.dumps(text, ensure_ascii=False) + "\n")

    def reply(self, status, body=b"", code=200):
        if status is not None:
            body = ("<wbx><resp><status>%s</status>" % status).encode("latin-1") + body + b"</resp></wbx>"
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            text = raw.decode("cp1252", errors="replace")
            self.record("NOT UTF-8")
        if self.path != "/":
            self.record("NOT /")
        self.record(text)
        kind, pasta, arquivo = tag("tpreq", text), tag("pasta", text), tag("arquivo", text)
        if kind == "ATIVO":
            self.reply("OK")
        elif kind == "PATH":
            self.reply("OK" if pasta == "dados\\os" else "NAO")
        elif kind == "ENVIO":
            with open(local(pasta, arquivo), "w", encoding="cp1252", errors="replace", newline="") as f:
                f.write(tag("texto", text))
            self.reply("OK")
        elif kind == "RECTXT":
            path = local(pasta, arquivo)
            if not os.path.exists(path):
                self.reply("NAO")
                return
            with open(path, encoding="cp1252", newline="") as f:
                texto = xml.sax.saxutils.escape(f.read())
                self.reply("OK", ("<texto>%s</texto>" % texto).encode("utf-8"))
        else:
            self.reply("NAO")

    def do_GET(self):
        query = urllib.parse.urlsplit(self.path).query
        text = urllib.parse.unquote_plus(query, encoding="utf-8")
        self.record(text)
        path = local(tag("pasta", text), tag("arquivo", text))
        if tag("tpreq", text) != "DOWNLOAD" or not os.path.exists(path):
            self.reply(None, code=404)
            return
        with open(path, "rb") as f:
            self.reply(None, f.read())


server = http.server.HTTPServer(("127.0.0.1", 0), Peer)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
