#!/usr/bin/python3
"""The ordering system's side of the HL7 tests, with python3-hl7.

  hl7peer.py send PORT FILE      sends the message of FILE (segments on lines)
                                 to the order list server over MLLP and prints
                                 the acknowledgement's MSA-1 and MSA-2, and
                                 MSH-9 and MSH-10
  hl7peer.py listen PORT SECONDS listens on 127.0.0.1:PORT for results; prints
                                 "listening", then for each message received
                                 its length and PID-3, PID-5, PID-7, PID-8,
                                 OBR-4 and OBR-25, until SECONDS pass
"""
import socket
import sys
import time

import hl7
import hl7.client

START, END = b"\x0b", b"\x1c\x0d"


def field(message, segment, n):
    try:
        return str(message.segment(segment)[n])
    except (KeyError, IndexError):
        return ""


def send(port, path):
    with open(path, encoding="utf-8") as f:
        text = "\r".join(line.rstrip("\r\n") for line in f if line.strip())
    with hl7.client.MLLPClient("127.0.0.1", port) as client:
        ack = client.send_message(text)
    message = hl7.parse(ack.decode("utf-8") if isinstance(ack, bytes) else ack)
    print("MSA-1=" + field(message, "MSA", 1))
    print("MSA-2=" + field(message, "MSA", 2))
    print("MSH-9=" + field(message, "MSH", 9))
    print("MSH-10=" + field(message, "MSH", 10))


def listen(port, seconds):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(5)
    server.settimeout(0.2)
    print("listening", flush=True)
    until = time.time() + seconds
    while time.time() < until:
        try:
            connection, _ = server.accept()
        except socket.timeout:
            continue
        data = b""
        connection.settimeout(5)
        while not data.endswith(END):
            block = connection.recv(65536)
            if not block:
                break
            data += block
        connection.close()
        if not data.startswith(START) or not data.endswith(END):
            print("malformed frame of %d bytes" % len(data), flush=True)
            continue
        message = hl7.parse(data[1:-2].decode("utf-8"))
        print("length=%d" % len(data))
        for segment, n in (("PID", 3), ("PID", 5), ("PID", 7), ("PID", 8), ("OBR", 4), ("OBR", 25)):
            print("%s-%d=%s" % (segment, n, field(message, segment, n)))
        print("end", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "send":
        send(int(sys.argv[2]), sys.argv[3])
    else:
        listen(int(sys.argv[2]), float(sys.argv[3]))
