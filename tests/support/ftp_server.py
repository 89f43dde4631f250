"""A loopback FTP server for tests: one or more users sharing a home folder.

usage: ftp_server.py HOME USERS PASSWORD [CERTFILE] [--rate BYTES_PER_SECOND]
                     [--perm=PERMS] [--cut-uploads-after=BYTES]
USERS is one name or several separated by commas, all with PASSWORD.
With a certificate file (key and certificate in one PEM) the server offers
explicit TLS and refuses logins that did not switch to it. With --rate the
data connections send at most that many bytes a second (to stop a server
in the middle of a transfer). --perm sets the users' pyftpdlib permissions
(default "elradfmwMT"; without "f" an account may not rename).
--cut-uploads-after breaks every upload off after that many bytes, as a
server that drops the connection does. --cut-final-uploads=N does so only
for the first N uploads to a name that does not end in ".part" (after
--cut-uploads-after bytes, 65536 without it). --no-size answers SIZE with an
error, as servers that do not know it do, so a client learns no size beforehand.
--command-log FILE appends the name of every command the server receives (USER,
PASS, AUTH, ...) to FILE, one a line, never their arguments.
Prints "PORT <n>" once it listens; runs until killed.
"""
import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def cutting_dtp(limit):
    class CuttingDTPHandler(DTPHandler):
        def handle_read(self):
            super().handle_read()
            cut = getattr(self.cmd_channel, "cut_this_upload", True)
            if cut and self.receive and not self._closed and self.tot_bytes_received >= limit:
                self.transfer_finished = False
                self._resp = ("426 Connection closed; transfer aborted.", logging.debug)
                self.close()

        handle_read_event = handle_read  # the loop calls this name

    return CuttingDTPHandler


def final_upload_cutter(base, count):
    class FinalUploadCutter(base):
        left = count  # shared by every connection

        def ftp_STOR(self, file, mode="w"):
            self.cut_this_upload = not file.endswith(".part") and FinalUploadCutter.left > 0
            if self.cut_this_upload:
                FinalUploadCutter.left -= 1
            return super().ftp_STOR(file, mode)

    return FinalUploadCutter


def without_size(base):
    class WithoutSize(base):
        def ftp_SIZE(self, path):
            self.respond("502 Command not implemented.")

    return WithoutSize


def command_logger(base, path):
    class CommandLogger(base):
        # Every line, also the commands this server does not know (AUTH without TLS).
        def found_terminator(self):
            line = b"".join(self._in_buffer)
            verb = line.split(b" ", 1)[0].strip().decode("ascii", "replace").upper()
            with open(path, "a") as f:
                f.write(verb + "\n")
            return super().found_terminator()

    return CommandLogger


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("home")
    parser.add_argument("users")
    parser.add_argument("password")
    parser.add_argument("certfile", nargs="?")
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--perm", default="elradfmwMT")
    parser.add_argument("--cut-uploads-after", type=int, default=0)
    parser.add_argument("--cut-final-uploads", type=int, default=0)
    parser.add_argument("--no-size", action="store_true")
    parser.add_argument("--command-log")
    args = parser.parse_args()
    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    for user in args.users.split(","):
        authorizer.add_user(user, args.password, args.home, perm=args.perm)
    handler = FTPHandler
    if args.certfile:
        from pyftpdlib.handlers import TLS_FTPHandler

        handler = TLS_FTPHandler
        handler.certfile = args.certfile
        handler.tls_control_required = True
    if args.rate:
        dtp = ThrottledDTPHandler
        dtp.read_limit = args.rate
        dtp.write_limit = args.rate
        handler.dtp_handler = dtp
    if args.cut_final_uploads:
        handler = final_upload_cutter(handler, args.cut_final_uploads)
        handler.dtp_handler = cutting_dtp(args.cut_uploads_after or 65536)
    elif args.cut_uploads_after:
        handler.dtp_handler = cutting_dtp(args.cut_uploads_after)
    if args.no_size:
        handler = without_size(handler)
    if args.command_log:
        handler = command_logger(handler, args.command_log)
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
