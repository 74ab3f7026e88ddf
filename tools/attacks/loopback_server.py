#!/usr/bin/env python3
"""A loopback server for the attacks: `hole` accepts every connection and never answers
(every packet to it "dropped"); `log` answers 204 and logs each hit's first line.
Writes its port to PORT_FILE once it listens and one line per connection to LOG_FILE.
Ends by itself after --seconds (default 600).

    tools/attacks/loopback_server.py hole|log PORT_FILE LOG_FILE [--seconds N]
"""
import argparse
import socket
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("mode", choices=["hole", "log"])
parser.add_argument("port_file")
parser.add_argument("log_file")
parser.add_argument("--seconds", type=float, default=600)
args = parser.parse_args()

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
held = []
log = open(args.log_file, "a", buffering=1)


def serve(connection):
    try:
        connection.settimeout(5)
        first = connection.recv(4096).split(b"\r\n", 1)[0]
        log.write(f"hit {first.decode('latin-1')}\n")
        connection.sendall(b"HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n")
    except OSError:
        pass
    finally:
        connection.close()


def accept():
    while True:
        connection, _ = listener.accept()
        if args.mode == "hole":
            held.append(connection)
            log.write("held\n")
        else:
            threading.Thread(target=serve, args=(connection,), daemon=True).start()


threading.Thread(target=accept, daemon=True).start()
with open(args.port_file, "w") as f:
    f.write(f"{listener.getsockname()[1]}\n")
time.sleep(args.seconds)
