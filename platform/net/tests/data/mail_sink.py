#!/usr/bin/env python3
"""An SMTP server of one message, for the network tests' cross-check.

Written apart from the C++ code on Python's standard library alone: it takes
one message on a loopback port (printed on the first line of output), with
optional STARTTLS or implicit TLS and an AUTH PLAIN/LOGIN login, then writes
what Python's own e-mail parser reads in it to a tab-separated file: one
"name<TAB>hex of the UTF-8 or raw bytes" line per item.

usage: mail_sink.py OUT [--tls starttls|implicit CERT KEY] [--auth USER PASSWORD]
"""
import base64
import email
import email.policy
import socket
import ssl
import sys


def main():
    out = sys.argv[1]
    args = sys.argv[2:]
    tls = cert = key = user = password = None
    while args:
        if args[0] == "--tls":
            tls, cert, key, args = args[1], args[2], args[3], args[4:]
        elif args[0] == "--auth":
            user, password, args = args[1], args[2], args[3:]
        else:
            raise SystemExit("unknown option " + args[0])
    context = None
    if tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)

    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(30)
    print(server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    conn.settimeout(30)
    if tls == "implicit":
        conn = context.wrap_socket(conn, server_side=True)
    reader = conn.makefile("rb")

    def send(line):
        conn.sendall(line.encode() + b"\r\n")

    def read_line():
        return reader.readline().decode().rstrip("\r\n")

    send("220 sink ESMTP")
    secured = tls == "implicit"
    logged_in = None
    envelope_from, envelope_to, data = None, [], None
    while True:
        line = read_line()
        if not line:
            break
        verb = line.split(" ")[0].upper()
        if verb == "EHLO":
            send("250-sink")
            if tls == "starttls" and not secured:
                send("250-STARTTLS")
            if user is not None:
                send("250-AUTH PLAIN LOGIN")
            send("250 8BITMIME")
        elif verb == "STARTTLS" and tls == "starttls" and not secured:
            send("220 go ahead")
            conn = context.wrap_socket(conn, server_side=True)
            reader = conn.makefile("rb")
            secured = True
        elif verb == "AUTH" and user is not None:
            words = line.split(" ")
            if words[1].upper() == "PLAIN":
                if len(words) > 2:
                    answer = words[2]
                else:
                    send("334 ")
                    answer = read_line()
                _, given_user, given_password = base64.b64decode(answer).split(b"\0")
            else:
                send("334 VXNlcm5hbWU6")
                given_user = base64.b64decode(read_line())
                send("334 UGFzc3dvcmQ6")
                given_password = base64.b64decode(read_line())
            if given_user.decode() == user and given_password.decode() == password:
                logged_in = user
                send("235 ok")
            else:
                send("535 no")
        elif verb == "MAIL":
            envelope_from = line[line.index("<") + 1:line.index(">")]
            send("250 ok")
        elif verb == "RCPT":
            envelope_to.append(line[line.index("<") + 1:line.index(">")])
            send("250 ok")
        elif verb == "DATA":
            send("354 go ahead")
            lines = []
            while True:
                raw = reader.readline()
                if raw in (b".\r\n", b""):
                    break
                if raw.startswith(b"."):
                    raw = raw[1:]
                lines.append(raw)
            data = b"".join(lines)
            send("250 queued")
        elif verb == "QUIT":
            send("221 bye")
            break
        else:
            send("502 unknown")

    message = email.message_from_bytes(data, policy=email.policy.default)
    items = [
        ("secured", str(secured)),
        ("login", logged_in or ""),
        ("envelope_from", envelope_from),
        ("envelope_to", ",".join(envelope_to)),
        ("from_name", message["From"].addresses[0].display_name),
        ("from_address", message["From"].addresses[0].addr_spec),
        ("to", ",".join(a.addr_spec for a in message["To"].addresses)),
        ("subject", str(message["Subject"])),
        ("html", message.get_body(("html",)).get_content()),
    ]
    for part in message.iter_attachments():
        items.append(("attachment_name", part.get_filename()))
        items.append(("attachment_type", part.get_content_type()))
        items.append(("attachment_bytes", part.get_payload(decode=True)))
    defects = [str(d) for part in message.walk() for d in part.defects]
    items.append(("defects", ";".join(defects)))
    with open(out, "w", encoding="ascii") as f:
        for name, value in items:
            raw = value if isinstance(value, bytes) else value.encode("utf-8")
            f.write(name + "\t" + raw.hex() + "\n")


if __name__ == "__main__":
    main()
