#!/usr/bin/env python3
"""A raw Firmata client for the CLI suite: speaks bytes to `pinwright board`
over TCP (HOST:PORT) or its pseudo-terminal (a path), as a client program
would, and says what it saw.

  firmata_peer.py report ADDR SECONDS        a firmware report came by itself?
  firmata_peer.py attack ADDR hang|crash     wreck the firmware; does it come back?
  firmata_peer.py reconnect ADDR COUNT       reconnect at once, COUNT times
  firmata_peer.py hold ADDR SECONDS          be the one client for a while
  firmata_peer.py late-end ADDR SECONDS      a firmware query whose F7 comes
                                             SECONDS later: answered then?
  firmata_peer.py flood ADDR BYTES           send up to BYTES of a sysex that
                                             wrecks the firmware, then leave
  firmata_peer.py look-first PATH LOG        look at the terminal read-only,
                                             then, once the board's LOG told
                                             the open, open it for writing
                                             beside the look and be answered
                                             while other looks come and go
  firmata_peer.py termios PATH set|check FILE  put distinctive settings on a
                                             terminal, or check they are still there
"""
import fcntl
import os
import select
import socket
import sys
import termios
import time

START_SYSEX, END_SYSEX, REPORT_VERSION = 0xF0, 0xF7, 0xF9
REPORT_FIRMWARE, STRING_DATA = 0x79, 0x71
FIRMWARE_QUERY = bytes([START_SYSEX, REPORT_FIRMWARE, END_SYSEX])
# Linux's TIOCGEXCL: whether a terminal is in exclusive mode.
TIOCGEXCL = 0x80045440


class Peer:
    def __init__(self, addr):
        if os.path.exists(addr) or "/" in addr:
            self.fd = os.open(addr, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            attrs = termios.tcgetattr(self.fd)
            attrs[0] = attrs[1] = attrs[3] = 0  # raw: no echo, no line editing
            attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
            # StandardFirmata's speed, as a client sets it: the board hears
            # nothing at any other.
            attrs[4] = attrs[5] = termios.B57600
            termios.tcsetattr(self.fd, termios.TCSANOW, attrs)
            self.sock = None
        else:
            host, port = addr.rsplit(":", 1)
            self.sock = socket.create_connection((host.strip("[]"), int(port)), timeout=5)
            self.sock.setblocking(False)
            self.fd = self.sock.fileno()
        self.seen = bytearray()

    def read(self, seconds):
        """Reads for up to `seconds`; returns what came (b"" at end)."""
        r, _, _ = select.select([self.fd], [], [], seconds)
        if not r:
            return None
        try:
            data = self.sock.recv(65536) if self.sock else os.read(self.fd, 65536)
        except (BlockingIOError, InterruptedError):
            return None
        self.seen += data
        return data

    def wait_for(self, pattern, seconds, since=0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.seen.find(pattern, since) >= 0:
                return True
            if self.read(max(0.0, deadline - time.monotonic())) == b"":
                return False
        return self.seen.find(pattern, since) >= 0

    def write(self, data):
        view = memoryview(data)
        while view:
            select.select([], [self.fd], [], 5)
            try:
                n = self.sock.send(view) if self.sock else os.write(self.fd, view)
            except BlockingIOError:
                continue
            view = view[n:]
            # Take what the board says meanwhile, or both sides fill up.
            self.read(0)

    def close(self):
        if self.sock:
            self.sock.close()
        else:
            os.close(self.fd)


def report(addr, seconds):
    start = time.monotonic()
    peer = Peer(addr)
    got = peer.wait_for(bytes([START_SYSEX, REPORT_FIRMWARE]), float(seconds))
    print("report after %.1f s" % (time.monotonic() - start) if got else "no report")
    return 0 if got else 1


def attack(addr, kind):
    peer = Peer(addr)
    # Generous: a sanitized build's board boots slower than real time.
    if not peer.wait_for(bytes([START_SYSEX, REPORT_FIRMWARE]), 15):
        print("no report before the attack")
        return 1
    # The image stores a sysex without a bound: 2000 bytes leave it deaf,
    # 6000 send it into the weeds.
    count, fill = (2000, 0x41) if kind == "hang" else (6000, 0x7F)
    peer.write(bytes([START_SYSEX, STRING_DATA]) + bytes([fill]) * count + bytes([END_SYSEX]))
    peer.write(FIRMWARE_QUERY)
    after = len(peer.seen)
    # A restart announces itself with the version and a firmware report.
    if not peer.wait_for(bytes([REPORT_VERSION]), 20, after):
        print("no restart")
        return 1
    after = len(peer.seen)
    peer.write(FIRMWARE_QUERY)
    if not peer.wait_for(bytes([START_SYSEX, REPORT_FIRMWARE]), 15, after):
        print("restarted but does not answer")
        return 1
    print("restarted and answers")
    return 0


def reconnect(addr, count):
    worst = 0.0
    silent = 0
    for _ in range(int(count)):
        start = time.monotonic()
        peer = Peer(addr)
        worst = max(worst, time.monotonic() - start)
        # The board boots after each open; a sanitized build's board runs
        # slower than real time, so the answer may take a few seconds.
        if not peer.wait_for(bytes([REPORT_VERSION]), 10):
            silent += 1
        peer.close()
    print("slowest connect %.2f s, %d without an answer" % (worst, silent))
    return 0 if silent == 0 and worst < 0.5 else 1


def flood(addr, count):
    peer = Peer(addr)
    data = bytes([START_SYSEX, STRING_DATA]) + bytes([0x7F]) * int(count)
    sent = 0
    # As much as the line takes without waiting; the rest would only wait here.
    while sent < len(data):
        try:
            n = peer.sock.send(data[sent:]) if peer.sock else os.write(peer.fd, data[sent:])
        except (BlockingIOError, InterruptedError):
            break
        sent += n
    peer.close()
    print("sent %d bytes and left" % sent)
    return 0


def hold(addr, seconds):
    peer = Peer(addr)
    print("holding", flush=True)
    deadline = time.monotonic() + float(seconds)
    while time.monotonic() < deadline:
        peer.read(0.1)
    return 0


def late_end(addr, seconds):
    peer = Peer(addr)
    if not peer.wait_for(bytes([START_SYSEX, REPORT_FIRMWARE]), 15):
        print("no report by itself")
        return 1
    # Past the start-up report: what comes next answers this query.
    while peer.read(0.3):
        pass
    start = len(peer.seen)
    peer.write(bytes([START_SYSEX, REPORT_FIRMWARE]))
    deadline = time.monotonic() + float(seconds)
    while time.monotonic() < deadline:
        peer.read(max(0.0, deadline - time.monotonic()))
    after = len(peer.seen)
    peer.write(bytes([END_SYSEX]))
    got = peer.wait_for(bytes([START_SYSEX, REPORT_FIRMWARE]), 15, after)
    # A restarted firmware announces itself with its version.
    restarted = peer.seen.find(bytes([REPORT_VERSION]), start) >= 0
    print("restarted while waiting" if restarted else
          "answered after the end" if got else "no answer")
    return 0 if got and not restarted else 1


def look_first(path, log):
    # As a client that checks the port before it opens it for writing (and
    # holds the look meanwhile): one open as far as a real board's DTR goes.
    look = os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    deadline = time.monotonic() + 15
    while "a client opened the port" not in open(log).read():
        if time.monotonic() > deadline:
            print("the board did not see the look")
            return 1
        time.sleep(0.05)
    peer = Peer(path)
    while peer.read(0.3):
        pass

    def answered():
        # The board takes this query only after what came before it.
        since = len(peer.seen)
        peer.write(FIRMWARE_QUERY)
        return peer.wait_for(bytes([START_SYSEX, REPORT_FIRMWARE]), 15, since)

    got = answered()
    os.close(look)
    # Looks beside the open one come and go, two opened at once (which the
    # OS may tell as one open) and closed one at a time: none is a client.
    looks = [os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK) for _ in range(2)]
    got = got and answered()
    for fd in looks:
        os.close(fd)
        got = got and answered()
    look = os.open(path, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    got = got and answered()
    os.close(look)
    peer.close()
    print("answered" if got else "no answer")
    return 0 if got else 1


def settings(path, what, file):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        if what == "set":
            attrs = termios.tcgetattr(fd)
            attrs[3] |= termios.ICANON | termios.ECHO
            attrs[2] &= ~termios.HUPCL
            attrs[4] = attrs[5] = termios.B9600
            attrs[6][termios.VMIN] = 1
            attrs[6][termios.VTIME] = 5
            termios.tcsetattr(fd, termios.TCSANOW, attrs)
            with open(file, "w") as f:
                f.write(repr(termios.tcgetattr(fd)))
            return 0
        now = repr(termios.tcgetattr(fd))
        with open(file) as f:
            before = f.read()
        exclusive = bytearray(4)
        fcntl.ioctl(fd, TIOCGEXCL, exclusive)
        problems = []
        if now != before:
            problems.append("settings changed: %s -> %s" % (before, now))
        if int.from_bytes(exclusive, sys.byteorder) != 0:
            problems.append("still in exclusive mode")
        print("; ".join(problems) if problems else "as found")
        return 1 if problems else 0
    finally:
        os.close(fd)


if __name__ == "__main__":
    commands = {"report": report, "attack": attack, "reconnect": reconnect, "hold": hold,
                "flood": flood, "late-end": late_end, "look-first": look_first,
                "termios": settings}
    sys.exit(commands[sys.argv[1]](*sys.argv[2:]))
