#!/usr/bin/env python3
"""Client of the fake vendor's control API (plain HTTP on 127.0.0.1:<base+1>).

As a module:
    c = FakeVendor()                 # port base from VD_TEST_PORT_BASE
    c.reset()
    c.script("/x", [{"status": 200, "body": "hi"}])
    c.requests()                     # list of records
As a command:
    fake_vendor_client.py [--port-base N] ping|info|reset|requests|script PATH JSON
"""

import argparse
import base64
import http.client
import json
import os
import sys


class FakeVendor:
    def __init__(self, port_base=None, timeout=10):
        if port_base is None:
            port_base = int(os.environ.get("VD_TEST_PORT_BASE", "18400"))
        self.port_base = int(port_base)
        self.timeout = timeout

    def port(self, offset):
        return self.port_base + offset

    def url(self, path, listener="https"):
        offset = {"https": 0, "http": 1, "https-untrusted": 2, "proxy": 3}[listener]
        scheme = "http" if listener == "http" else "https"
        return "%s://localhost:%d%s" % (scheme, self.port(offset), path)

    def _call(self, method, path, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port(1), timeout=self.timeout)
        try:
            data = None if body is None else json.dumps(body).encode("utf-8")
            headers = {"Content-Type": "application/json", "Connection": "close"} if data else {"Connection": "close"}
            conn.request(method, "/__control/" + path, body=data, headers=headers)
            resp = conn.getresponse()
            payload = resp.read()
            if resp.status != 200:
                raise RuntimeError("fake vendor %s %s: %d %s" % (method, path, resp.status, payload[:200]))
            return payload
        finally:
            conn.close()

    def ping(self):
        return self._call("GET", "ping") == b"ok"

    def info(self):
        return json.loads(self._call("GET", "info").decode("utf-8"))

    def reset(self):
        self._call("POST", "reset")

    def script(self, path, responses):
        if isinstance(responses, dict):
            responses = [responses]
        self._call("POST", "script", {"path": path, "responses": list(responses)})

    def requests(self, path=None):
        records = json.loads(self._call("GET", "requests").decode("utf-8"))
        return [r for r in records if path is None or r["path"] == path]

    @staticmethod
    def body(record):
        return base64.b64decode(record["body_b64"])

    @staticmethod
    def header(record, name):
        for n, v in record["headers"]:
            if n.lower() == name.lower():
                return v
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-base", type=int)
    ap.add_argument("command", choices=["ping", "info", "reset", "requests", "script"])
    ap.add_argument("args", nargs="*")
    a = ap.parse_args()
    c = FakeVendor(a.port_base, timeout=2)
    try:
        if a.command == "ping":
            return 0 if c.ping() else 1
        if a.command == "info":
            json.dump(c.info(), sys.stdout)
            print()
        elif a.command == "reset":
            c.reset()
        elif a.command == "requests":
            json.dump(c.requests(), sys.stdout, indent=1)
            print()
        elif a.command == "script":
            c.script(a.args[0], json.loads(a.args[1]))
    except (OSError, RuntimeError) as e:
        print("fake_vendor_client: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
