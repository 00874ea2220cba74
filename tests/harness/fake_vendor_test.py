#!/usr/bin/env python3
"""The fake vendor seen from the host: wire details that WinHTTP hides."""

import http.client
import os
import socket
import ssl
import time
import unittest

from fake_vendor_client import FakeVendor

STATE = os.environ.get("VD_TEST_STATE_DIR", "")
FAKE = FakeVendor()
P = FAKE.port_base


def tls_context(cafile="ca.crt"):
    ctx = ssl.create_default_context(cafile=os.path.join(STATE, "pki", cafile))
    return ctx


def raw_exchange(port, request, tls=False, server_name="localhost"):
    """Sends bytes, returns (header block, list of (time, bytes) reads until EOF)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    if tls:
        s = tls_context().wrap_socket(s, server_hostname=server_name)
    s.sendall(request)
    data, reads = b"", []
    try:
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            reads.append((time.monotonic(), piece))
    except (ConnectionResetError, ssl.SSLError):
        pass
    s.close()
    data = b"".join(p for _, p in reads)
    head, _, body = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), body, reads


def dechunk(data):
    out = b""
    while True:
        size_line, _, data = data.partition(b"\r\n")
        size = int(size_line, 16)
        if size == 0:
            return out
        out, data = out + data[:size], data[size + 2:]


class FakeVendorTest(unittest.TestCase):
    def setUp(self):
        FAKE.reset()

    def test_targets_in_both_forms_are_parsed(self):
        for target, path, query in [("/a/b?x=1&y=2", "/a/b", "x=1&y=2"),
                                    ("https://service.vorlund.example:443/a/b?x=1", "/a/b", "x=1"),
                                    ("http://localhost:%d/c" % (P + 1), "/c", "")]:
            FAKE.reset()
            head, _, _ = raw_exchange(P + 1, ("GET %s HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"
                                              % target).encode())
            self.assertIn(" 404 ", head.splitlines()[0])
            rec = FAKE.requests()[0]
            self.assertEqual((rec["target"], rec["path"], rec["query"], rec["listener"]),
                             (target, path, query, "http"))

    def test_record_keeps_header_order_and_raw_body(self):
        body = bytes(range(256))
        raw_exchange(P + 1, b"POST /r HTTP/1.1\r\nHost: x.example\r\nZ-Last: 1\r\nA-First: 2\r\n"
                     b"Content-Length: 256\r\nConnection: close\r\n\r\n" + body)
        rec = FAKE.requests()[0]
        self.assertEqual([h[0] for h in rec["headers"]], ["Host", "Z-Last", "A-First", "Content-Length", "Connection"])
        self.assertEqual(FAKE.body(rec), body)
        self.assertEqual(rec["body"].encode("latin-1"), body)
        self.assertEqual(rec["host"], "x.example")

    def test_control_calls_are_not_recorded_and_bad_scripts_refused(self):
        FAKE.ping()
        self.assertEqual(FAKE.requests(), [])
        conn = http.client.HTTPConnection("127.0.0.1", P + 1, timeout=5)
        conn.request("POST", "/__control/script", body=b"{not json")
        self.assertEqual(conn.getresponse().status, 400)
        conn.close()

    def test_response_shapes_on_the_wire(self):
        path = os.path.join(STATE, "fake_vendor_test_body.bin")
        with open(path, "wb") as f:
            f.write(b"file-body")
        cases = [
            ({"body": "\u4e2d"}, "Content-Length: 3", "\u4e2d".encode()),
            ({"body_b64": "AAEC"}, "Content-Length: 3", b"\0\1\2"),
            ({"body_file": path}, "Content-Length: 9", b"file-body"),
            ({"body_file": path + ".missing"}, "Connection: close", None),
            ({"body_size": 300, "length": "none"}, "Transfer-Encoding: chunked", None),
            ({"body_size": 10, "length": 50}, "Content-Length: 50", bytes(range(10))),
            ({"body_size": 1000, "drop_after": 7}, "Content-Length: 1000", bytes(range(7))),
            ({"status": 302, "headers": {"Location": "/y"}}, "Location: /y", b""),
            ({"headers": [["X-Name", "\u4e2d.exe"]]}, "X-Name: \u4e2d.exe".encode().decode("latin-1"), b""),
        ]
        for r, header, body in cases:
            with self.subTest(r=r):
                FAKE.script("/s", [r])
                head, got, _ = raw_exchange(P, b"GET /s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
                                            tls=True)
                self.assertIn(header, head.split("\r\n"))
                if r.get("body_file", "").endswith(".missing"):
                    self.assertIn(" 500 ", head.splitlines()[0])
                    continue
                self.assertIn(" %d " % r.get("status", 200), head.splitlines()[0] + " ")
                if body is None:
                    self.assertTrue(got.endswith(b"0\r\n\r\n"))
                    got, body = dechunk(got), bytes(i % 251 for i in range(r["body_size"]))
                self.assertEqual(got, body)

    def test_pieces_arrive_apart(self):
        FAKE.script("/p", [{"body_size": 30, "chunk_sizes": [10, 10, 10], "chunk_pause_ms": 250}])
        _, body, reads = raw_exchange(P + 1, b"GET /p HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n")
        self.assertEqual(body, bytes(range(30)))
        self.assertGreaterEqual(reads[-1][0] - reads[0][0], 0.4)

    def test_scripts_repeat_the_last_answer_and_keep_alive(self):
        FAKE.script("/k", [{"status": 500}, {"status": 200, "body": "again"}])
        conn = http.client.HTTPSConnection("localhost", P, context=tls_context(), timeout=5)
        statuses = []
        for _ in range(3):
            conn.request("GET", "/k")
            resp = conn.getresponse()
            resp.read()
            statuses.append(resp.status)
        conn.close()
        self.assertEqual(statuses, [500, 200, 200])
        self.assertEqual(len({r["connection"] for r in FAKE.requests()}), 1)

    def test_proxy_terminates_tls_for_known_hosts_only(self):
        def connect(host_port, cafile):
            s = socket.create_connection(("127.0.0.1", P + 3), timeout=5)
            s.sendall(("CONNECT %s HTTP/1.1\r\nHost: %s\r\nContent-Length: 4\r\n\r\n" % (host_port, host_port)).encode())
            answer = s.recv(4096).decode("latin-1")
            if " 200 " not in answer:
                s.close()
                return answer.split("\r\n")[0]
            host = host_port.rsplit(":", 1)[0]
            try:
                t = tls_context(cafile).wrap_socket(s, server_hostname=host)
            except ssl.SSLCertVerificationError:
                s.close()
                return "untrusted"
            t.sendall(("GET https://%s/t HTTP/1.1\r\nHost: %s\r\n\r\n" % (host_port, host)).encode())
            status = t.recv(4096).decode("latin-1").split("\r\n")[0]
            t.close()
            return status

        self.assertEqual(connect("service.vorlund.example:443", "ca.crt"), "HTTP/1.1 404 Not Found")
        self.assertEqual(connect("localhost:%d" % P, "ca.crt"), "HTTP/1.1 404 Not Found")
        self.assertEqual(connect("localhost:%d" % (P + 2), "ca.crt"), "untrusted")
        self.assertEqual(connect("localhost:%d" % (P + 2), "untrusted-ca.crt"), "HTTP/1.1 404 Not Found")
        for refused in ("elsewhere.example:443", "localhost:%d" % (P + 9), "service.vorlund.example:8443"):
            self.assertEqual(connect(refused, "ca.crt"), "HTTP/1.1 502 Bad Gateway")
        head, _, _ = raw_exchange(P + 3, b"GET http://elsewhere.example/ HTTP/1.1\r\nHost: elsewhere.example\r\n\r\n")
        self.assertEqual(head.splitlines()[0], "HTTP/1.1 502 Bad Gateway")
        recs = FAKE.requests()
        self.assertEqual([(r["listener"], r["tunnel"]) for r in recs],
                         [("proxy", "service.vorlund.example:443"), ("proxy", "localhost:%d" % P),
                          ("proxy", "localhost:%d" % (P + 2))])


if __name__ == "__main__":
    unittest.main()
