#!/usr/bin/env python3
"""Fake vendor service for the test run, on 127.0.0.1 only.

Listeners (port base P):
  P+0  HTTPS, certificate of the test CA
  P+1  plain HTTP; also the control API under /__control/
  P+2  HTTPS, certificate of a CA the test prefix does not trust
  P+3  HTTP proxy: CONNECT to a known host is answered in-process (TLS is
       terminated here), absolute-form requests are served in-process too,
       nothing is ever forwarded.

Every request outside /__control/ is recorded and answered from the script
of its path (docs/wine.md lists the script and record fields).
"""

import argparse
import base64
import json
import os
import signal
import socket
import ssl
import sys
import threading
import time
import traceback
from http import HTTPStatus
from urllib.parse import urlsplit

VENDOR_HOSTS = {"service.vorlund.example", "www.vorlund.example", "home.vorlund.example"}
LOCAL_HOSTS = {"localhost", "127.0.0.1"}
IDLE_TIMEOUT_S = 30
MAX_HEADER_BYTES = 256 * 1024
PIECE = 64 * 1024

_PATTERN_BLOCK = 251 * 256
_PATTERN = bytes(i % 251 for i in range(_PATTERN_BLOCK + 251))


class ClientGone(Exception):
    pass


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.scripts = {}      # path -> [responses, next index]
        self.records = []
        self.seq = 0
        self.pki = ""

    def reset(self):
        with self.lock:
            self.scripts.clear()
            self.records.clear()
            self.seq = 0

    def set_script(self, path, responses):
        with self.lock:
            self.scripts[path] = [list(responses), 0]

    def next_response(self, path):
        with self.lock:
            entry = self.scripts.get(path)
            if entry is None or not entry[0]:
                return None
            responses, index = entry
            entry[1] = index + 1
            return responses[min(index, len(responses) - 1)]

    def record(self, rec):
        with self.lock:
            self.seq += 1
            rec["seq"] = self.seq
            self.records.append(rec)

    def snapshot(self):
        with self.lock:
            return list(self.records)


STATE = State()
LOG_LOCK = threading.Lock()


def log(msg):
    with LOG_LOCK:
        sys.stderr.write("%s %s\n" % (time.strftime("%H:%M:%S"), msg))
        sys.stderr.flush()


# ---------------------------------------------------------------- request io

class Conn:
    """Buffered reader/writer over a plain or TLS socket."""

    _ids = iter(range(1, 1 << 62))
    _ids_lock = threading.Lock()

    def __init__(self, sock, conn_id=None):
        self.sock = sock
        self.buf = b""
        if conn_id is None:
            with Conn._ids_lock:
                conn_id = next(Conn._ids)
        self.id = conn_id

    def _fill(self):
        try:
            data = self.sock.recv(PIECE)
        except (ConnectionError, ssl.SSLError, socket.timeout, OSError):
            data = b""
        if not data:
            raise ClientGone()
        self.buf += data

    def read_line(self, limit=MAX_HEADER_BYTES):
        while b"\n" not in self.buf:
            if len(self.buf) > limit:
                raise ClientGone()
            self._fill()
        line, _, self.buf = self.buf.partition(b"\n")
        return line.rstrip(b"\r")

    def read_exact(self, n):
        while len(self.buf) < n:
            self._fill()
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def send(self, data):
        try:
            self.sock.sendall(data)
        except (ConnectionError, ssl.SSLError, OSError):
            raise ClientGone()


def read_request(conn):
    """Returns (method, target, version, headers[list of [name, value]], body) or None at EOF."""
    try:
        line = conn.read_line()
        while line == b"":          # tolerate stray CRLF between requests
            line = conn.read_line()
    except ClientGone:
        return None
    parts = line.decode("latin-1").split(" ")
    if len(parts) != 3:
        raise ClientGone()
    method, target, version = parts
    headers = []
    total = 0
    while True:
        h = conn.read_line()
        total += len(h)
        if total > MAX_HEADER_BYTES:
            raise ClientGone()
        if h == b"":
            break
        name, _, value = h.decode("latin-1").partition(":")
        headers.append([name.strip(), value.strip()])
    body = b""
    if method == "CONNECT":   # some clients announce the length of the request that follows
        return method, target, version, headers, body
    te = header(headers, "Transfer-Encoding")
    if te and "chunked" in te.lower():
        pieces = []
        while True:
            size = int(conn.read_line().split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while conn.read_line() != b"":
                    pass
                break
            pieces.append(conn.read_exact(size))
            conn.read_line()
        body = b"".join(pieces)
    else:
        cl = header(headers, "Content-Length")
        if cl:
            body = conn.read_exact(int(cl))
    return method, target, version, headers, body


def header(headers, name):
    lname = name.lower()
    for n, v in headers:
        if n.lower() == lname:
            return v
    return None


def split_target(target):
    """Origin-form or absolute-form target -> (host or None, port or None, path, query)."""
    if target.startswith("/") or target == "*":
        path, _, query = target.partition("?")
        return None, None, path, query
    u = urlsplit(target)
    return u.hostname, u.port, u.path or "/", u.query


# ---------------------------------------------------------------- responses

def host_path(path):
    """A file path of a script: a host path, or a Wine path on the root drive."""
    if len(path) > 2 and path[0] in "Zz" and path[1] == ":":
        return path[2:].replace("\\", "/")
    return path


def body_source(r):
    """(total size, iterator of byte pieces) of a response object's body."""
    if "body_size" in r:
        size = int(r["body_size"])

        def gen():
            off = 0
            while off < size:
                n = min(_PATTERN_BLOCK, size - off)
                start = off % 251
                yield _PATTERN[start:start + n]
                off += n
        return size, gen()
    if "body_file" in r:
        path = host_path(r["body_file"])
        size = os.path.getsize(path)

        def gen():
            with open(path, "rb") as f:
                while True:
                    data = f.read(PIECE * 4)
                    if not data:
                        break
                    yield data
        return size, gen()
    if "body_b64" in r:
        data = base64.b64decode(r["body_b64"])
    else:
        data = str(r.get("body", "")).encode("utf-8")
    return len(data), iter([data] if data else [])


def repiece(pieces, next_size):
    """Re-cuts a stream of byte pieces into the sizes next_size() gives
    (None: the rest as it comes). Yields (piece, paced)."""
    size = next_size()
    pending = b""
    for p in pieces:
        pending += p
        while size is not None and len(pending) >= size:
            yield pending[:size], True
            pending = pending[size:]
            size = next_size()
        if size is None and pending:
            yield pending, False
            pending = b""
    if pending:
        yield pending, size is not None


def header_bytes(line):
    """A header line as bytes: Latin-1 when it fits (one byte per character), else UTF-8."""
    try:
        return line.encode("latin-1")
    except UnicodeEncodeError:
        return line.encode("utf-8")


def reason(status):
    try:
        return HTTPStatus(status).phrase
    except ValueError:
        return "Status"


def abort(sock):
    """Closes abruptly: reset, no TLS close_notify."""
    try:
        raw = sock
        if isinstance(sock, ssl.SSLSocket):
            raw = socket.socket(fileno=os.dup(sock.fileno()))
            sock.close()
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        raw.close()
    except OSError:
        pass


def send_response(conn, method, r, client_wants_close):
    """Sends response object r. Returns True when the connection may be reused."""
    r = r or {}
    status = int(r.get("status", 200))
    length = r.get("length", "auto")
    drop_after = r.get("drop_after")
    total, pieces = body_source(r)
    if r.get("delay_ms"):
        time.sleep(float(r["delay_ms"]) / 1000.0)

    chunked = length == "none"
    keep = not client_wants_close and drop_after is None and length in ("auto", "none")
    head = ["HTTP/1.1 %d %s" % (status, reason(status))]
    extra = r.get("headers") or {}
    extra_items = extra.items() if isinstance(extra, dict) else [tuple(x) for x in extra]
    extra_names = {k.lower() for k, _ in extra_items}
    if chunked:
        head.append("Transfer-Encoding: chunked")
    elif length == "auto":
        head.append("Content-Length: %d" % total)
    else:
        head.append("Content-Length: %d" % int(length))
    if "content-type" not in extra_names:
        head.append("Content-Type: application/octet-stream" if ("body_size" in r or "body_file" in r)
                    else "Content-Type: text/plain; charset=utf-8")
    for k, v in extra_items:
        head.append("%s: %s" % (k, v))
    head.append("Connection: %s" % ("keep-alive" if keep else "close"))
    conn.send(b"".join(header_bytes(line) + b"\r\n" for line in head) + b"\r\n")
    if method == "HEAD":
        return keep

    budget = None if drop_after is None else int(drop_after)
    if r.get("chunk_sizes"):
        pause = float(r.get("chunk_pause_ms", 50)) / 1000.0
        sizes = [int(x) for x in r["chunk_sizes"]]
        stream = repiece(pieces, lambda: sizes.pop(0) if sizes else None)
    elif r.get("throttle"):
        t = r["throttle"]
        n = int(t.get("chunk", 1024))
        pause = float(t.get("pause_ms", 50)) / 1000.0
        stream = repiece(pieces, lambda: n)
    else:
        pause = 0.0
        stream = ((p, False) for p in pieces)
    first, prev_paced = True, False
    for piece, paced in stream:
        if budget is not None:
            if budget <= 0:
                break
            piece = piece[:budget]
            budget -= len(piece)
        if pause and not first and (paced or prev_paced):
            time.sleep(pause)
        first, prev_paced = False, paced
        if chunked:
            conn.send(b"%x\r\n" % len(piece) + piece + b"\r\n")
        else:
            conn.send(piece)
    if drop_after is not None:
        # A reset that overtakes the bytes sent before it makes the client's
        # stack throw them away unread: give them time to be read first.
        time.sleep(float(r.get("drop_pause_ms", 300)) / 1000.0)
        abort(conn.sock)
        raise ClientGone()
    if chunked:
        conn.send(b"0\r\n\r\n")
    return keep


# ---------------------------------------------------------------- handlers

def default_response(path):
    if path == "/error/error_report":
        return {"status": 200, "body": "ok"}
    return {"status": 404, "body": "not found"}


def serve_vendor(conn, listener, method, target, headers, body, tunnel=None):
    host, port, path, query = split_target(target)
    rec = {
        "listener": listener,
        "method": method,
        "target": target,
        "path": path,
        "query": query,
        "host": header(headers, "Host") or "",
        "headers": headers,
        "body_b64": base64.b64encode(body).decode("ascii"),
        "body": body.decode("latin-1"),
        "connection": conn.id,
    }
    if tunnel:
        rec["tunnel"] = tunnel
    STATE.record(rec)
    r = STATE.next_response(path)
    if r is None:
        r = default_response(path)
    if "body_file" in r and not os.path.isfile(host_path(r["body_file"])):
        log("script of %s names a missing body_file %s" % (path, r["body_file"]))
        r = {"status": 500, "body": "fake vendor: missing body_file " + r["body_file"]}
    log("%s %s %s -> %s" % (listener, method, target, r.get("status", 200)))
    # A tunnel serves one request: clients pool a proxy connection by the proxy's
    # address and would send the next request for another host:port through a
    # tunnel (and a certificate) of the previous one.
    return send_response(conn, method, r, wants_close(headers) or tunnel is not None)


def wants_close(headers):
    return (header(headers, "Connection") or "").lower() == "close"


def serve_control(conn, method, path, headers, body):
    status, payload, ctype = 200, b"ok", "text/plain"
    if path == "/__control/ping":
        pass
    elif path == "/__control/info":
        payload = json.dumps({"pid": os.getpid(), "pki": STATE.pki}).encode("utf-8")
        ctype = "application/json"
    elif path == "/__control/reset" and method == "POST":
        STATE.reset()
    elif path == "/__control/script" and method == "POST":
        try:
            doc = json.loads(body.decode("utf-8"))
            responses = doc["responses"]
            if isinstance(responses, dict):
                responses = [responses]
            STATE.set_script(doc["path"], responses)
        except (ValueError, KeyError, TypeError) as e:
            status, payload = 400, ("bad script: %s" % e).encode()
    elif path == "/__control/requests" and method == "GET":
        payload = json.dumps(STATE.snapshot()).encode("utf-8")
        ctype = "application/json"
    else:
        status, payload = 404, b"unknown control path"
    head = "HTTP/1.1 %d %s\r\nContent-Length: %d\r\nContent-Type: %s\r\nConnection: %s\r\n\r\n" % (
        status, reason(status), len(payload), ctype, "close" if wants_close(headers) else "keep-alive")
    conn.send(head.encode("latin-1") + payload)
    return not wants_close(headers)


def serve_loop(conn, listener, tunnel=None):
    while True:
        req = read_request(conn)
        if req is None:
            return
        method, target, _version, headers, body = req
        _, _, path, _ = split_target(target)
        if listener == "http" and path.startswith("/__control/"):
            keep = serve_control(conn, method, path, headers, body)
        else:
            keep = serve_vendor(conn, listener, method, target, headers, body, tunnel)
        if not keep:
            return


BAD_GATEWAY = b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"


def handle_proxy(conn, sock, server):
    req = read_request(conn)
    if req is None:
        return
    method, target, _version, headers, body = req
    if method != "CONNECT":
        serve_proxy_plain(conn, server, req)
        return
    host, _, port_text = target.rpartition(":")
    host = host.strip("[]").lower()
    try:
        port = int(port_text)
    except ValueError:
        port = -1
    if not server.reachable(host, port):
        log("proxy refuses CONNECT %s" % target)
        conn.send(BAD_GATEWAY)
        return
    conn.send(b"HTTP/1.1 200 Connection established\r\n\r\n")
    if port in (80, server.base + 1):
        serve_loop(conn, "proxy", tunnel=target)
        return
    ctx = server.untrusted_ctx if port == server.base + 2 else server.trusted_ctx
    try:
        tls = ctx.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        tls.settimeout(IDLE_TIMEOUT_S)
        tls.do_handshake()
    except (ssl.SSLError, OSError) as e:
        log("proxy TLS handshake for %s failed: %s" % (target, e))
        return
    inner = Conn(tls, conn.id)
    inner.buf = conn.buf
    try:
        serve_loop(inner, "proxy", tunnel=target)
    finally:
        close_quietly(tls)


def serve_proxy_plain(conn, server, req):
    """Absolute-form requests to the proxy, served in-process while they last."""
    while req is not None:
        method, target, _version, headers, body = req
        host, port, _path, _query = split_target(target)
        if host is None or not server.reachable(host.lower(), port or 80):
            log("proxy refuses %s %s" % (method, target))
            conn.send(BAD_GATEWAY)
            return
        if not serve_vendor(conn, "proxy", method, target, headers, body):
            return
        req = read_request(conn)


def close_quietly(sock):
    try:
        sock.close()
    except OSError:
        pass


class Server:
    def __init__(self, base, pki):
        self.base = base
        self.trusted_ctx = self._ctx(os.path.join(pki, "server.crt"), os.path.join(pki, "server.key"))
        self.untrusted_ctx = self._ctx(os.path.join(pki, "untrusted.crt"), os.path.join(pki, "untrusted.key"))

    @staticmethod
    def _ctx(cert, key):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        return ctx

    def reachable(self, host, port):
        """Whether a real proxy would reach host:port; only our listeners (and
        the vendor hosts' standard ports) exist, anything else is a bad gateway."""
        ours = self.base <= port <= self.base + 2
        return (host in VENDOR_HOSTS and (ours or port in (80, 443))) or (host in LOCAL_HOSTS and ours)

    def listen(self, offset):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", self.base + offset))
        s.listen(128)
        return s

    def run(self):
        kinds = [(0, "https"), (1, "http"), (2, "https-untrusted"), (3, "proxy")]
        socks = [(self.listen(off), kind) for off, kind in kinds]
        for s, kind in socks:
            threading.Thread(target=self.accept_loop, args=(s, kind), daemon=True).start()
        log("fake vendor listening on 127.0.0.1:%d-%d" % (self.base, self.base + 3))

    def accept_loop(self, lsock, kind):
        while True:
            try:
                sock, _addr = lsock.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(sock, kind), daemon=True).start()

    def handle(self, sock, kind):
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sock.settimeout(IDLE_TIMEOUT_S)
        try:
            if kind in ("https", "https-untrusted"):
                ctx = self.trusted_ctx if kind == "https" else self.untrusted_ctx
                try:
                    sock = ctx.wrap_socket(sock, server_side=True)
                except (ssl.SSLError, OSError) as e:
                    log("%s TLS handshake failed: %s" % (kind, e))
                    return
                serve_loop(Conn(sock), kind)
            elif kind == "http":
                serve_loop(Conn(sock), kind)
            else:
                handle_proxy(Conn(sock), sock, self)
        except ClientGone:
            pass
        except Exception:  # keep serving; the log shows what went wrong
            log("handler error:\n" + traceback.format_exc())
        finally:
            close_quietly(sock)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-base", type=int, required=True)
    ap.add_argument("--pki", required=True, help="folder with server.{crt,key} and untrusted.{crt,key}")
    ap.add_argument("--pid-file")
    args = ap.parse_args()
    STATE.pki = os.path.abspath(args.pki)
    Server(args.port_base, args.pki).run()
    if args.pid_file:
        with open(args.pid_file, "w") as f:
            f.write("%d\n" % os.getpid())
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.2):
        pass
    log("fake vendor stopped")


if __name__ == "__main__":
    main()
