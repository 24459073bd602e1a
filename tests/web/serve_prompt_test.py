#!/usr/bin/env python3
"""scripts/serve on a terminal: it asks for each user's password without
echoing it, makes one up when the answer is empty and prints that one once,
writes the password file with mode 0600, lets the users sign in with those
passwords (and nobody with a wrong one), and stops on Ctrl-C, removing its
scratch directory.

The terminal is a pseudo-terminal that this test holds (pty.fork), so the
prompt, the echo and Ctrl-C behave as for a person at a terminal.

    serve_prompt_test.py SOURCE-DIR BUILD-DIR
"""
import base64
import glob
import os
import pty
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import urllib.error
import urllib.request

SOURCE, BUILD = sys.argv[1], sys.argv[2]
TYPED = "kim-typed-Pw-7"
failures = []


def check(cond, what):
    print(("ok" if cond else "FAIL") + " - " + what)
    if not cond:
        failures.append(what)


class Terminal:
    """The program's side of the conversation, read from the master end."""

    def __init__(self, fd):
        self.fd = fd
        self.seen = ""

    def expect(self, pattern, timeout=30):
        end = time.time() + timeout
        while True:
            m = re.search(pattern, self.seen)
            if m:
                return m
            left = end - time.time()
            if left <= 0:
                raise SystemExit("timed out waiting for %r; the terminal showed:\n%s" %
                                 (pattern, self.seen))
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    raise SystemExit("the terminal closed; it showed:\n" + self.seen)
                self.seen += data.decode("utf-8", "replace")

    def send(self, text):
        os.write(self.fd, text.encode())


def status_of(url, user, password):
    req = urllib.request.Request(url)
    if user:
        token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        req.add_header("Authorization", "Basic " + token)
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status
    except urllib.error.HTTPError as e:
        return e.code


def main():
    scratch = tempfile.mkdtemp(prefix="vtweb-serve-prompt-", dir=os.environ.get("TMPDIR"))
    try:
        site = os.path.join(scratch, "site")
        os.makedirs(site)
        with open(os.path.join(site, "index.html"), "w") as f:
            f.write("<html><head><title>Home</title></head><body>Home</body></html>\n")
        vtadmin = os.path.join(BUILD, "tools", "vtadmin")
        for args in (["init", site, "--server-name", "www.example.com"], ["record", site]):
            subprocess.run([vtadmin] + args, check=True, stdout=subprocess.DEVNULL)
        tmp = os.path.join(scratch, "tmp")
        os.makedirs(tmp)
        env = dict(os.environ, TMPDIR=tmp)
        for v in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
            env.pop(v, None)
        env["no_proxy"] = "localhost,127.0.0.1"  # passed on to the pages
        argv = ["sh", os.path.join(SOURCE, "scripts", "serve"), site, "--port", "0",
                "--user", "kim", "--user", "lee",
                "--vtweb", os.path.join(BUILD, "tools", "vtweb", "vtweb"), "--vtadmin", vtadmin]
        echo_on = lambda fd: bool(termios.tcgetattr(fd)[3] & termios.ECHO)

        # Ctrl-C at the prompt: the terminal echoes again afterwards.
        pid, fd = pty.fork()
        if pid == 0:
            os.execvpe(argv[0], argv, env)
        term = Terminal(fd)
        term.expect(r"password for kim \(empty: generate one\): ")
        check(not echo_on(fd), "no echo while the password is asked for")
        term.send("\x03")
        os.waitpid(pid, 0)
        check(echo_on(fd), "Ctrl-C at the prompt turns the echo back on")
        os.close(fd)

        pid, fd = pty.fork()
        if pid == 0:
            os.execvpe(argv[0], argv, env)
        term = Terminal(fd)
        try:
            term.expect(r"password for kim \(empty: generate one\): ")
            term.send(TYPED + "\n")
            term.expect(r"password for lee \(empty: generate one\): ")
            term.send("\n")
            made = term.expect(r"user lee, password (\S+)\r?\n").group(1)
            url = term.expect(r"at (http://127\.0\.0\.1:\d+)/vtweb/overview").group(1)

            check(TYPED not in term.seen, "the typed password is not echoed")
            check(term.seen.count(made) == 1, "the made-up password is printed once")
            check(len(made) >= 12, "the made-up password is long enough (%d)" % len(made))
            files = glob.glob(os.path.join(tmp, "vtweb-serve.*", "htpasswd"))
            check(len(files) == 1, "one password file in the scratch directory")
            mode = stat.S_IMODE(os.stat(files[0]).st_mode)
            check(mode == 0o600, "the password file has mode 0600 (%o)" % mode)
            with open(files[0]) as f:
                lines = f.read().splitlines()
            check([l.split(":")[0] for l in lines] == ["kim", "lee"], "a line per user")
            check(all(l.split(":", 1)[1].startswith("$apr1$") for l in lines),
                  "passwords kept as apr1 hashes only")
            check(not any(TYPED in l or made in l for l in lines), "no password in clear")
            with open(os.path.join(os.path.dirname(files[0]), "lighttpd.conf")) as f:
                check('"no_proxy" => "localhost,127.0.0.1"' in f.read(),
                      "the proxy settings reach the pages")

            page = url + "/vtweb/overview"
            check(status_of(page, "kim", TYPED) == 200, "kim signs in with the typed password")
            check(status_of(page, "lee", made) == 200, "lee signs in with the made-up one")
            check(status_of(page, "kim", made) == 401, "a wrong password is refused")
            check(status_of(page, None, None) == 401, "nobody gets in without a password")

            term.send("\x03")  # Ctrl-C
            deadline = time.time() + 20
            code = None
            while time.time() < deadline:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    code = status
                    break
                time.sleep(0.1)
            check(code is not None, "Ctrl-C stops it")
            pid = 0
            check(not glob.glob(os.path.join(tmp, "vtweb-serve.*")),
                  "the scratch directory is removed")
            try:
                status_of(page, "kim", TYPED)
                stopped = False
            except (urllib.error.URLError, ConnectionError, OSError):
                stopped = True
            check(stopped, "the server no longer answers")
        finally:
            if pid:
                os.kill(pid, signal.SIGTERM)
                os.waitpid(pid, 0)
            os.close(fd)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        raise SystemExit("%d failed: %s" % (len(failures), "; ".join(failures)))


main()
