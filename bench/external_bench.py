#!/usr/bin/env python3
"""Benchmark of `vtadmin check --external`: many distinct URLs on local
servers that answer each request after a fixed wait.

Starts one small HTTP server on each of the loopback addresses 127.0.0.1 to
127.0.0.HOSTS (free ports), writes a site whose documents name URLS distinct
URLs spread over those hosts, records it, and times one whole check with the
default concurrency (32 in all, 2 per host), the cache off.  Prints the wall
time, the requests the servers answered and the check's peak memory.

    python3 bench/external_bench.py BUILD-DIR [URLS [HOSTS [WAIT-MS]]]

Defaults: 2,000 URLs, 16 hosts, 50 ms.  Run it with a larger URLS to see
that the memory stays flat.
"""
import asyncio
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def serve(hosts, wait, ready, counter):
    async def handle(reader, writer):
        try:
            while True:
                head = await reader.readuntil(b"\r\n\r\n")
                if not head:
                    break
                await asyncio.sleep(wait)
                counter[0] += 1
                writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            writer.close()

    async def main():
        ports = []
        for h in hosts:
            server = await asyncio.start_server(handle, h, 0, backlog=512)
            ports.append(server.sockets[0].getsockname()[1])
        ready.append(ports)
        await asyncio.Event().wait()

    asyncio.run(main())


def main():
    build = sys.argv[1]
    urls = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    nhosts = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    wait = (int(sys.argv[4]) if len(sys.argv) > 4 else 50) / 1000.0
    vtadmin = os.path.join(build, "tools", "vtadmin")
    hosts = ["127.0.0.%d" % (i + 1) for i in range(nhosts)]
    ready, counter = [], [0]
    threading.Thread(target=serve, args=(hosts, wait, ready, counter), daemon=True).start()
    while not ready:
        time.sleep(0.01)
    ports = ready[0]
    for v in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"):
        os.environ.pop(v, None)

    tmp = tempfile.mkdtemp(prefix="vtextbench.", dir=os.environ.get("TMPDIR") or None)
    try:
        site = os.path.join(tmp, "site")
        os.makedirs(site)
        per_doc = 20
        for d in range((urls + per_doc - 1) // per_doc):
            with open(os.path.join(site, "p%d.html" % d), "w") as f:
                for k in range(d * per_doc, min(urls, (d + 1) * per_doc)):
                    h = k % nhosts
                    f.write('<a href="http://%s:%d/page/%d">l</a>\n' % (hosts[h], ports[h], k))
        subprocess.run([vtadmin, "init", site, "-q"], check=True)
        subprocess.run([vtadmin, "record", site, "-q"], check=True)

        start = time.monotonic()
        child = subprocess.Popen([vtadmin, "check", site, "--external", "--no-cache", "-q"],
                                 stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        took = time.monotonic() - start
        code = os.waitstatus_to_exitcode(status)
        print("check --external: %d URLs on %d hosts answering after %d ms: %.2f s, "
              "%d requests, exit %d, peak memory %.1f MB (%d cores)"
              % (urls, nhosts, wait * 1000, took, counter[0], code, usage.ru_maxrss / 1024.0,
                 os.cpu_count()))
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
