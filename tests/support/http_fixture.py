#!/usr/bin/env python3
"""A small HTTP server for the tests of the external link check.

Listens on 127.0.0.1 only, on a free port (port 0), prints that port on
standard output and serves until killed.  Every answer the check must tell
apart has a path of its own (see Handler.route).  After each request it
writes its figures, as JSON, to the file named by the first argument
(through a temporary file and a rename, so a reader never sees a part),
one item a line:
    inflight MAX            the most requests in flight at once
    request METHOD COUNT PATH
    agent TEXT              each user agent seen
    start TIME PATH         the start of every request, seconds

    http_fixture.py STATS-FILE [--tls CERT-FILE KEY-FILE]

With --tls it speaks HTTPS with the certificate given (the tests make a
self-signed one, which a client that checks certificates refuses).
"""
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
STATS = {"requests": {}, "maxInFlight": 0, "agents": [], "starts": {}}
IN_FLIGHT = [0]


def save():
    tmp = STATS_FILE + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("inflight %d\n" % STATS["maxInFlight"])
        for path, per in STATS["requests"].items():
            for method, n in per.items():
                f.write("request %s %d %s\n" % (method, n, path))
        for agent in STATS["agents"]:
            f.write("agent %s\n" % agent)
        for path, times in STATS["starts"].items():
            for t in times:
                f.write("start %.6f %s\n" % (t, path))
    os.replace(tmp, STATS_FILE)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, headers=(), body=b""):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and body:
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass

    def route(self):
        path = self.path.split("?")[0]
        if path.startswith("http://"):  # asked as a proxy: serve the path
            path = "/" + path.split("/", 3)[3]
        n = self.nth  # requests to this path so far, this one included
        parts = path.strip("/").split("/")
        head = self.command == "HEAD"
        if parts[0] == "status":
            return self.answer(int(parts[1]))
        if parts[0] == "redirect":  # /redirect/CODE/rest-of-target
            return self.answer(int(parts[1]), [("Location", "/" + "/".join(parts[2:]))])
        if parts[0] == "loop":  # /loop/a <-> /loop/b
            other = "b" if parts[1] == "a" else "a"
            return self.answer(302, [("Location", "/loop/" + other)])
        if parts[0] == "chain":  # /chain/N -> /chain/N-1 ... /chain/0: 200
            k = int(parts[1])
            if k == 0:
                return self.answer(200)
            return self.answer(302, [("Location", "/chain/%d" % (k - 1))])
        if parts[0] == "slow":  # /slow/SECONDS
            time.sleep(float(parts[1]))
            return self.answer(200)
        if parts[0] == "hold":  # a short wait, to count requests in flight
            time.sleep(float(parts[1]) if len(parts) > 2 else 0.3)
            return self.answer(200)
        if parts[0] == "nohead":
            return self.answer(405 if head else 200)
        if parts[0] == "headclose":  # HEAD gets no answer at all
            if head:
                self.close_connection = True
                return None
            return self.answer(200)
        if parts[0] == "big":  # a GET answer far too big to read whole
            if head:
                return self.answer(405)
            return self.answer(200, body=b"x" * (20 * 1024 * 1024))
        if parts[0] == "retry429":  # 429 once, then 200
            if n == 1:
                return self.answer(429, [("Retry-After", parts[1] if len(parts) > 1 else "1")])
            return self.answer(200)
        if parts[0] == "always429":
            return self.answer(429, [("Retry-After", "1")])
        if parts[0] == "retry503":  # 503 to HEAD and to the first GET, then 200
            if n <= 2:
                return self.answer(503)
            return self.answer(200)
        return self.answer(404)

    def handle_one(self):
        with LOCK:
            IN_FLIGHT[0] += 1
            STATS["maxInFlight"] = max(STATS["maxInFlight"], IN_FLIGHT[0])
            agent = self.headers.get("User-Agent", "")
            if agent not in STATS["agents"]:
                STATS["agents"].append(agent)
            STATS["starts"].setdefault(self.path, []).append(time.time())
            # Counted before the answer goes out: a client that has its
            # answer finds the request in the file already.  A request
            # made to a proxy names the whole URL.
            per = STATS["requests"].setdefault(self.path.split("?")[0], {})
            per[self.command] = per.get(self.command, 0) + 1
            self.nth = sum(per.values())
            save()
        try:
            self.route()
        finally:
            with LOCK:
                IN_FLIGHT[0] -= 1

    do_GET = handle_one
    do_HEAD = handle_one


class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a refused handshake or a client gone is part of the tests


if __name__ == "__main__":
    STATS_FILE = sys.argv[1]
    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) > 4 and sys.argv[2] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        # The handshake happens in the request's thread, not in accept().
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    with LOCK:
        save()
    print(server.server_address[1], flush=True)
    server.serve_forever()
