"""Tests of the stand-in g15daemon, driven as its clients and its control port drive it, over loopback."""

import ctypes
import os
import select
import socket
import struct
import subprocess
import tempfile
import time
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "g15daemon.py")
# g15daemon sends its unsigned long as it is in memory: the C type of this machine, not a fixed size.
KEY_STATE = struct.Struct("@L")
assert KEY_STATE.size == ctypes.sizeof(ctypes.c_ulong)
L2, L3 = 1 << 23, 1 << 24


class StandInDaemon(unittest.TestCase):
    def setUp(self):
        self.record = tempfile.TemporaryDirectory()
        self.process = subprocess.Popen(
            ["/usr/bin/python3", SCRIPT, "--port", "0", "--record", self.record.name],
            stdout=subprocess.PIPE)
        words = self.process.stdout.readline().split()
        self.assertEqual(words[0], b"READY")
        self.port, control_port = int(words[1]), int(words[2])
        self.control = socket.create_connection(("127.0.0.1", control_port), timeout=10)
        self.control_stream = self.control.makefile("rwb")

    def tearDown(self):
        self.control_stream.close()
        self.control.close()
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()
        self.record.cleanup()

    def ask(self, line):
        self.control_stream.write(line.encode() + b"\n")
        self.control_stream.flush()
        return self.control_stream.readline().decode().strip()

    def wait_for(self, line, expected):
        deadline = time.monotonic() + 10
        while self.ask(line) != expected and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.ask(line), expected)

    def screen(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        self.addCleanup(sock.close)
        greeting = b""
        while len(greeting) < 16:
            greeting += sock.recv(16 - len(greeting))
        self.assertEqual(greeting, b"G15 daemon HELLO")
        sock.sendall(b"GBUF")
        return sock

    @staticmethod
    def urgent_answer(sock):
        poller = select.poll()
        poller.register(sock, select.POLLPRI)
        timeout = sock.gettimeout()
        sock.setblocking(False)  # a socket with a time-out would wait for ordinary data
        try:
            for _ in range(100):
                if poller.poll(100):
                    try:
                        return sock.recv(1, socket.MSG_OOB)
                    except BlockingIOError:
                        continue
            return None
        finally:
            sock.settimeout(timeout)

    def test_frames_are_recorded_whole_and_in_order(self):
        sock = self.screen()
        first, second = bytes(6880), bytes([255]) * 100 + bytes(6780)
        sock.sendall(first + second[:3000])
        sock.sendall(second[3000:])
        self.wait_for("frames", "2")
        self.assertEqual(self.ask("frame 0"), first.hex())
        self.assertEqual(self.ask("frame -1"), second.hex())
        self.assertEqual(self.ask("frame 2"), "error no frame")
        with open(os.path.join(self.record.name, "frame-0002.pgm"), "rb") as picture:
            content = picture.read()
        self.assertTrue(content.startswith(b"P5 160 43 255\n"))
        self.assertEqual(content[-6880:][:101], bytes(100) + b"\xff")

    def test_the_newest_screen_is_in_front_and_the_switch_request_toggles(self):
        first = self.screen()
        self.wait_for("front", "1")
        second = self.screen()
        self.wait_for("front", "2")
        first.send(b"v", socket.MSG_OOB)
        self.assertEqual(self.urgent_answer(first), b"0")
        first.send(b"p", socket.MSG_OOB)
        self.wait_for("front", "1")
        first.send(b"v", socket.MSG_OOB)
        self.assertEqual(self.urgent_answer(first), b"1")
        first.send(b"p", socket.MSG_OOB)
        self.wait_for("front", "2")
        self.assertEqual(self.ask("commands"), "vpvp")
        second.close()
        self.wait_for("clients", "1")
        self.assertEqual(self.ask("front"), "1")

    def test_key_states_go_to_the_screen_in_front_only(self):
        back = self.screen()
        front = self.screen()
        self.wait_for("clients", "2")
        self.assertEqual(self.ask("keys L2 L3"), "ok")
        self.assertEqual(self.ask("keys"), "ok")
        front.settimeout(10)
        received = b""
        while len(received) < 2 * KEY_STATE.size:
            received += front.recv(64)
        self.assertEqual(received, KEY_STATE.pack(L2 | L3) + KEY_STATE.pack(0))
        back.setblocking(False)
        with self.assertRaises(BlockingIOError):
            back.recv(64)
        self.assertEqual(self.ask("keys NOKEY"), "error unknown key NOKEY")

    def test_without_a_screen_no_key_can_be_sent(self):
        self.assertEqual(self.ask("keys L2"), "error no screen in front")
        self.assertEqual(self.ask("front"), "0")
        self.assertEqual(self.ask("bogus"), "error unknown command")


if __name__ == "__main__":
    unittest.main()
