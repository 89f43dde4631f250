#!/usr/bin/python3
"""SMTP server for the tests, on a free loopback port.

usage: smtp_sink.py FOLDER [--user U --password P] [--tls]

Prints "PORT <n>" once it listens and runs until SIGTERM or until its standard
input closes (the test ended). Every accepted message is stored as FOLDER/NNNN.json
with the envelope, the login and whether TLS was on at login and at DATA, the
raw text, and the message as Python's own mail parser reads it (decoded
subject, sender display name and address, recipients, content type and body).
Every AUTH attempt is appended to FOLDER/auth.jsonl. With --tls a self-signed
certificate for 127.0.0.1 is made in FOLDER (cert.pem) and STARTTLS is offered.
"""
import argparse
import asyncio
import email
import email.policy
import json
import logging
import os
import signal
import ssl
import subprocess
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def write(self, name, record):
        tmp = os.path.join(self.folder, name + ".tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(tmp, os.path.join(self.folder, name))

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        sender = msg["From"]
        body = msg.get_body(preferencelist=("plain",))
        self.count += 1
        self.write("%04d.json" % self.count, {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "login": getattr(session, "velk_login", None),
            "tls_at_login": getattr(session, "velk_tls_at_login", None),
            "tls": session.ssl is not None,
            "raw": raw.decode("utf-8", "replace"),
            "subject": str(msg["Subject"]),
            "from_name": sender.addresses[0].display_name if sender else None,
            "from_addr": sender.addresses[0].addr_spec if sender else None,
            "to": [a.addr_spec for a in msg["To"].addresses] if msg["To"] else [],
            "content_type": msg.get_content_type(),
            "charset": msg.get_content_charset(),
            "body": body.get_content() if body is not None else None,
            "defects": [str(d) for d in msg.defects],
        })
        return "250 OK"


def authenticator(user, password, folder):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode("utf-8", "replace") == user
              and auth_data.password.decode("utf-8", "replace") == password)
        login = auth_data.login.decode("utf-8", "replace") \
            if isinstance(auth_data, LoginPassword) else None
        with open(os.path.join(folder, "auth.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps({"mechanism": mechanism, "login": login, "ok": ok,
                                "tls": session.ssl is not None}) + "\n")
        if ok:
            session.velk_login = login
            session.velk_tls_at_login = session.ssl is not None
        return AuthResult(success=ok, handled=False, auth_data=auth_data)
    return check


def self_signed(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--tls", action="store_true")
    args = parser.parse_args()

    # aiosmtpd warns about its own use of a deprecated attribute at every login.
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    sink = Sink(args.folder)
    options = {"hostname": "sink.test"}
    if args.user is not None:
        # Login is offered with or without TLS, so the test sees whether the
        # client waits for TLS before it logs in.
        options.update(authenticator=authenticator(args.user, args.password, args.folder),
                       auth_require_tls=False)
    if args.tls:
        options["tls_context"] = self_signed(args.folder)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(sink, **options), "127.0.0.1", 0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)

    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    # The test holds our standard input; when it ends, so do we.
    threading.Thread(target=lambda: (sys.stdin.read(), loop.call_soon_threadsafe(stop.set)),
                     daemon=True).start()
    await stop.wait()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
