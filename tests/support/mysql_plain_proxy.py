"""A loopback proxy in front of a MySQL/MariaDB server that hides the server's TLS.

usage: mysql_plain_proxy.py SERVER_PORT
The server's greeting passes with the TLS capability cleared, so clients see a
server that offers no TLS and go on in clear; everything else passes as it is.
Prints "PORT <n>" once it listens; runs until killed.
"""
import socket
import sys
import threading

CLIENT_SSL = 0x0800


def pipe(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def read_packet(sock):
    header = b""
    while len(header) < 4:
        chunk = sock.recv(4 - len(header))
        if not chunk:
            raise OSError("closed")
        header += chunk
    length = int.from_bytes(header[:3], "little")
    body = b""
    while len(body) < length:
        chunk = sock.recv(length - len(body))
        if not chunk:
            raise OSError("closed")
        body += chunk
    return header, bytearray(body)


def serve(client, server_port):
    server = socket.create_connection(("127.0.0.1", server_port))
    try:
        header, greeting = read_packet(server)
        # protocol byte, version text up to NUL, connection id (4), scramble (8), filler (1),
        # then the lower two bytes of the capabilities.
        at = greeting.index(0, 1) + 1 + 4 + 8 + 1
        flags = int.from_bytes(greeting[at:at + 2], "little") & ~CLIENT_SSL
        greeting[at:at + 2] = flags.to_bytes(2, "little")
        client.sendall(header + bytes(greeting))
    except (OSError, ValueError):
        client.close()
        server.close()
        return
    threading.Thread(target=pipe, args=(client, server), daemon=True).start()
    threading.Thread(target=pipe, args=(server, client), daemon=True).start()


def main():
    server_port = int(sys.argv[1])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        serve(client, server_port)


if __name__ == "__main__":
    main()
