#!/usr/bin/env python3
"""A peer file service written apart from the client: it answers the six
requests from a folder of its own and logs every request text it got, one
JSON string a line, so the client's wire bytes can be checked against it.

Usage: peer_service.py <folder> <port-file> <log-file>
Listens on 127.0.0.1 at a free port, written to <port-file> once ready;
serves until killed."""
import http.server
import json
import os
import re
import sys
import urllib.parse

FOLDER, PORT_FILE, LOG_FILE = sys.argv[1:4]


def tag(name, text):
    start = text.find("<%s>" % name)
    if start < 0:
        return ""
    start += len(name) + 2
    end = text.find("</%s>" % name)
    return text[start:end] if end >= start else ""


def local(pasta, arquivo):
    name = re.sub(r"[\\/:]", "_", pasta + "\\" + arquivo)
    return os.path.join(FOLDER, name)


class Peer(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self, text):
        with open(LOG_FILE, "a", encoding="latin-1") as log:
            log.write(json.dumps(text) + "\n")

    def reply(self, status, body=b"", code=200):
        if status is not None:
            body = ("<wbx><resp><status>%s</status>" % status).encode("latin-1") + body + b"</resp></wbx>"
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if any(b > 127 for b in raw) or self.path != "/":
            self.record("NOT 7-BIT OR NOT /")
        text = raw.decode("latin-1")
        self.record(text)
        kind, pasta, arquivo = tag("tpreq", text), tag("pasta", text), tag("arquivo", text)
        if kind == "ATIVO":
            self.reply("OK")
        elif kind == "PATH":
            self.reply("OK" if pasta == "dados\\os" else "NAO")
        elif kind == "ENVIO":
            with open(local(pasta, arquivo), "w", encoding="latin-1") as f:
                f.write(tag("texto", text))
            self.reply("OK")
        elif kind == "RECTXT":
            path = local(pasta, arquivo)
            if not os.path.exists(path):
                self.reply("NAO")
                return
            with open(path, encoding="latin-1") as f:
                self.reply("OK", ("<texto>%s</texto>" % f.read()).encode("latin-1"))
        else:
            self.reply("NAO")

    def do_GET(self):
        query = urllib.parse.urlsplit(self.path).query
        text = urllib.parse.unquote_plus(query, encoding="latin-1")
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
