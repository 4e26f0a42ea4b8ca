#!/usr/bin/env python3
"""An IPv6 door to a TCP board for the CLI suite: `pinwright board` listens
on 127.0.0.1 only, so this listens on [::1] and carries each client's bytes
to and from the board, one client at a time; when the client leaves, the
board's side is closed too, as a cable pulled out would be. Prints the port
it listens on, then serves until killed. Exits 77 where the machine has no
IPv6 loopback.

  ipv6_relay.py BOARD_PORT
"""
import select
import socket
import sys


def carry(client, board):
    ends = {client: board, board: client}
    while True:
        readable, _, _ = select.select(list(ends), [], [])
        for side in readable:
            try:
                data = side.recv(65536)
            except OSError:
                data = b""
            if not data:
                return
            try:
                ends[side].sendall(data)
            except OSError:
                return


def main():
    board_port = int(sys.argv[1])
    try:
        server = socket.socket(socket.AF_INET6)
        server.bind(("::1", 0))
    except OSError:
        sys.exit(77)
    server.listen(4)
    print(server.getsockname()[1], flush=True)
    while True:
        client, _ = server.accept()
        try:
            board = socket.create_connection(("127.0.0.1", board_port))
        except OSError:
            client.close()
            continue
        try:
            carry(client, board)
        finally:
            client.close()
            board.close()


if __name__ == "__main__":
    main()
