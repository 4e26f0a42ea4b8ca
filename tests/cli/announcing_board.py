#!/usr/bin/env python3
"""A scripted Firmata board on a loopback TCP port that keeps announcing itself.

It answers what a connection asks (firmware, capabilities, analog mapping,
pin states) for a board laid out as an Uno (20 pins, the last 6 analog), then sends its firmware report
again every 20 ms for as long as the client stays, as a board whose sketch
restarts or re-announces in a loop would. A host that keeps a record of every
byte or output change grows with every report.

  announcing_board.py PORTFILE   listens on a free port, writes its number to
                                 PORTFILE, serves one client, then exits.
"""
import os
import socket
import sys
import threading
import time

START_SYSEX = 0xF0
END_SYSEX = 0xF7
REPORT_FIRMWARE = 0x79
CAPABILITY_QUERY = 0x6B
CAPABILITY_RESPONSE = 0x6C
ANALOG_MAPPING_QUERY = 0x69
ANALOG_MAPPING_RESPONSE = 0x6A
PIN_STATE_QUERY = 0x6D
PIN_STATE_RESPONSE = 0x6E
CAPABILITY_PIN_END = 0x7F
NO_ANALOG_CHANNEL = 0x7F
MODE_INPUT = 0x00
MODE_OUTPUT = 0x01
MODE_ANALOG = 0x02
DIGITAL_RESOLUTION = 1
ANALOG_RESOLUTION = 10

PIN_COUNT = 20
FIRST_ANALOG_PIN = 14
REPORT_INTERVAL_S = 0.020
FIRMWARE_NAME = "Announcing.ino"


def firmware_report():
    body = [START_SYSEX, REPORT_FIRMWARE, 2, 5]
    for ch in FIRMWARE_NAME.encode("ascii"):
        body += [ch & 0x7F, ch >> 7]
    return bytes(body + [END_SYSEX])


def capability_response():
    body = [START_SYSEX, CAPABILITY_RESPONSE]
    for pin in range(PIN_COUNT):
        body += [MODE_INPUT, DIGITAL_RESOLUTION, MODE_OUTPUT, DIGITAL_RESOLUTION]
        if pin >= FIRST_ANALOG_PIN:
            body += [MODE_ANALOG, ANALOG_RESOLUTION]
        body.append(CAPABILITY_PIN_END)
    return bytes(body + [END_SYSEX])


def analog_mapping_response():
    channels = [pin - FIRST_ANALOG_PIN if pin >= FIRST_ANALOG_PIN else NO_ANALOG_CHANNEL
                for pin in range(PIN_COUNT)]
    return bytes([START_SYSEX, ANALOG_MAPPING_RESPONSE] + channels + [END_SYSEX])


def pin_state_response(pin):
    return bytes([START_SYSEX, PIN_STATE_RESPONSE, pin, MODE_OUTPUT, 0, END_SYSEX])


def answer(sysex, send):
    """Answers one complete sysex message (START_SYSEX .. END_SYSEX)."""
    if len(sysex) < 3:
        return
    command = sysex[1]
    if command == REPORT_FIRMWARE:
        send(firmware_report())
    elif command == CAPABILITY_QUERY:
        send(capability_response())
    elif command == ANALOG_MAPPING_QUERY:
        send(analog_mapping_response())
    elif command == PIN_STATE_QUERY and len(sysex) >= 4:
        send(pin_state_response(sysex[2]))


def serve(conn):
    lock = threading.Lock()
    gone = threading.Event()

    def send(data):
        with lock:
            try:
                conn.sendall(data)
            except OSError:
                gone.set()

    def announce():
        while not gone.wait(REPORT_INTERVAL_S):
            send(firmware_report())

    threading.Thread(target=announce, daemon=True).start()
    sysex = None
    while not gone.is_set():
        try:
            data = conn.recv(4096)
        except OSError:
            break
        if not data:
            break
        for b in data:
            if b == START_SYSEX:
                sysex = [b]
            elif sysex is not None:
                sysex.append(b)
                if b == END_SYSEX:
                    answer(sysex, send)
                    sysex = None
                elif len(sysex) > 64:
                    sysex = None
    gone.set()


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    # Renamed into place so a reader never sees half a number.
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    # The board announces itself when the port opens, as a starting sketch does.
    conn.sendall(firmware_report())
    serve(conn)
    conn.close()


if __name__ == "__main__":
    main()
