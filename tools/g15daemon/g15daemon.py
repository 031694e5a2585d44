#!/usr/bin/python3
"""A stand-in for g15daemon, the multiplexer of the G15/G510 keyboard display, on loopback only.

It speaks the daemon's client protocol as g15daemon 1.9 does: it greets every client with
"G15 daemon HELLO", reads the four-byte buffer type and then whole frames ("GBUF": 6880 bytes, one a pixel).
Commands arrive as TCP urgent bytes: 'v' (is this screen in front?) is answered with an urgent '1' or '0',
'u' (did the user choose it?) with an ordinary byte, 'p' brings the screen to the front or, when it is there,
back to the one before. A new client's screen comes to the front. Key states go, as the native unsigned
long, to the screen in front only.

In place of a keyboard it has a control port that takes one command a line and answers one line:

    keys [KEY ...]   send this key state to the screen in front (L1..L5, G1..G18, M1..M3, MR, or numbers);
                     "keys" alone releases every key. Answers "ok" or "error no screen in front".
    frames           how many frames have arrived, from all clients so far
    frame N          frame N (negative counts from the end) in hex, or "error no frame"
    clients          how many clients are connected
    front            the number of the client in front (1 for the first that connected), or 0
    commands         the command bytes received, in order, as text ("-" when none)
    quit             ends the daemon

On start it prints "READY <port> <control port>" on a line of its own. With --record DIR each frame is also
written there as a PGM picture, dark pixels black, so a person can look at the display.
"""

import argparse
import os
import select
import signal
import socket
import struct
import sys
import threading
import time

GREETING = b"G15 daemon HELLO"
FRAME_SIZE = 160 * 43
KEY_STATE = struct.Struct("@L")  # the daemon's unsigned long, in the machine's order and size

# libg15's key bits
KEYS = {"G%d" % (n + 1): 1 << n for n in range(18)}
KEYS.update({"M1": 1 << 18, "M2": 1 << 19, "M3": 1 << 20, "MR": 1 << 21})
KEYS.update({"L%d" % (n + 1): 1 << (22 + n) for n in range(5)})
KEYS["LIGHT"] = 1 << 27


def key_state(words):
    state = 0
    for word in words:
        if word.upper() in KEYS:
            state |= KEYS[word.upper()]
        elif word.isdigit() or word.lower().startswith("0x"):
            state |= int(word, 0)
        else:
            raise ValueError("unknown key " + word)
    return state


class Client:
    def __init__(self, number, sock):
        self.number = number
        self.sock = sock
        self.last_priority = None


class Daemon:
    def __init__(self, port, control_port, record):
        self.lock = threading.Lock()
        self.clients = []  # oldest first
        self.front = None
        self.frames = []
        self.commands = []
        self.record = record
        self.connected = 0
        self.quit = threading.Event()
        self.listener = self._listen(port)
        self.control = self._listen(control_port)

    @staticmethod
    def _listen(port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", port))
        sock.listen(10)
        return sock

    @property
    def ports(self):
        return self.listener.getsockname()[1], self.control.getsockname()[1]

    def serve(self):
        threading.Thread(target=self._accept, args=(self.listener, self._serve_client), daemon=True).start()
        threading.Thread(target=self._accept, args=(self.control, self._serve_control), daemon=True).start()
        self.quit.wait()

    def _accept(self, listener, handler):
        while not self.quit.is_set():
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=handler, args=(sock,), daemon=True).start()

    # --- screens

    def _serve_client(self, sock):
        with self.lock:
            self.connected += 1
            client = Client(self.connected, sock)
            self.clients.append(client)
            self.front = client
        try:
            sock.sendall(GREETING)
            kind = self._receive(client, 4)
            if kind is not None and kind[:1] == b"G":
                while True:
                    frame = self._receive(client, FRAME_SIZE)
                    if frame is None:
                        break
                    self._keep_frame(frame)
        finally:
            self._remove(client)
            sock.close()

    def _receive(self, client, size):
        """Reads size bytes of the stream, answering urgent commands on the way; None at the end."""
        data = b""
        poller = select.poll()
        poller.register(client.sock, select.POLLIN | select.POLLPRI)
        while len(data) < size:
            events = dict(poller.poll(500))
            flags = events.get(client.sock.fileno(), 0)
            if flags & select.POLLPRI:
                try:
                    command = client.sock.recv(1, socket.MSG_OOB)
                except OSError:
                    command = b""
                if command:
                    self._command(client, command)
                    continue
            if flags & (select.POLLIN | select.POLLHUP | select.POLLERR):
                try:
                    chunk = client.sock.recv(size - len(data))
                except OSError:
                    return None
                if not chunk:
                    return None
                data += chunk
        return data

    def _command(self, client, command):
        with self.lock:
            self.commands.append(command.decode("latin-1"))
            if command == b"v":
                client.sock.send(b"1" if self.front is client else b"0", socket.MSG_OOB)
            elif command == b"u":
                client.sock.send(b"0")
            elif command == b"p":
                self._switch_priority(client)

    def _switch_priority(self, client):
        if self.front is not client:
            client.last_priority = self.front
            self.front = client
        elif client.last_priority in self.clients and client.last_priority is not client:
            self.front = client.last_priority
            client.last_priority = None
        else:
            before = [c for c in self.clients if c is not client]
            self.front = before[-1] if before else None

    def _remove(self, client):
        with self.lock:
            if client in self.clients:
                self.clients.remove(client)
            if self.front is client:
                self.front = self.clients[-1] if self.clients else None

    def _keep_frame(self, frame):
        with self.lock:
            self.frames.append(frame)
            count = len(self.frames)
        if self.record:
            name = os.path.join(self.record, "frame-%04d.pgm" % count)
            with open(name, "wb") as out:
                out.write(b"P5 160 43 255\n" + bytes(0 if b else 255 for b in frame))

    # --- control

    def _serve_control(self, sock):
        with sock, sock.makefile("rwb") as stream:
            for line in stream:
                words = line.decode("ascii", "replace").split()
                if not words:
                    continue
                answer = self._control(words[0], words[1:])
                stream.write(answer.encode("ascii") + b"\n")
                stream.flush()
                if words[0] == "quit":
                    self.quit.set()
                    return

    def _control(self, command, args):
        try:
            with self.lock:
                if command == "keys":
                    if self.front is None:
                        return "error no screen in front"
                    self.front.sock.sendall(KEY_STATE.pack(key_state(args)))
                    return "ok"
                if command == "frames":
                    return str(len(self.frames))
                if command == "frame":
                    index = int(args[0]) if args else -1
                    if not -len(self.frames) <= index < len(self.frames):
                        return "error no frame"
                    return self.frames[index].hex()
                if command == "clients":
                    return str(len(self.clients))
                if command == "front":
                    return str(self.front.number if self.front else 0)
                if command == "commands":
                    return "".join(self.commands) or "-"
                if command == "quit":
                    return "ok"
        except (KeyError, ValueError, OSError) as error:
            return "error %s" % error
        return "error unknown command"


def watch_parent():
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os.kill(os.getpid(), signal.SIGTERM)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=15550, help="the clients' port (0: any free one)")
    parser.add_argument("--control-port", type=int, default=0, help="the control port (0: any free one)")
    parser.add_argument("--record", metavar="DIR", help="also write each frame into DIR as a PGM picture")
    parser.add_argument("--exit-with-parent", action="store_true", help="end when the starting process ends")
    options = parser.parse_args()
    if options.exit_with_parent:
        threading.Thread(target=watch_parent, daemon=True).start()
    daemon = Daemon(options.port, options.control_port, options.record)
    print("READY %d %d" % daemon.ports, flush=True)
    daemon.serve()


if __name__ == "__main__":
    sys.exit(main())
