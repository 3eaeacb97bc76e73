#!/usr/bin/env python3
"""The demo forum: serves the member-ranking pages that make_forum wrote, as
the real service would, on a loopback port.

    demo-forum.py --pages DIR (--port N | --port-file FILE) [--log FILE]
                  [--block-seconds 60] [--open-seconds 120]
                  [--flaky-every 3] [--slow-seconds 3] [--parent PID]

Any forum name is a forum; its name stands in the page title. Past the last
page, page 1 comes again, as on the real forum. Words in the forum's name
ask for the service's bad days, each name keeping its own state:

  blocked  from page 3 on, a verification page (title 百度安全验证) for
           --block-seconds; then the forum answers for --open-seconds, after
           which page 3 or later starts a new block
  flaky    every --flaky-every'th request answers HTTP 500
  slow     every page waits --slow-seconds before it answers

Names combine (slow-flaky). A static server cannot do this: the answer
depends on the forum's name, on how many requests came before and on the
time since the block began.

The server ends with the process that started it (--parent names it, so
that a starter that ended before the server could ask is noticed too).
With --port 0 (or --port-file alone) the system picks the port, which goes
to --port-file once the server listens.
"""

import argparse
import ctypes
import html
import os
import signal
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MEMBER_PATH = "/f/like/furank"
FORUM_NAME_MARK = b"@@FORUM@@"
FIRST_BLOCKED_PAGE = 3
PR_SET_PDEATHSIG = 1

VERIFICATION_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>百度安全验证</title></head>
<body><div class="vcode-body"><p>网络不给力，请稍后重试</p>
<p>请完成下方验证后继续操作</p></div></body></html>
""".encode("utf-8")

SERVER_ERROR_PAGE = b"<html><body><h1>500 Internal Server Error</h1></body></html>\n"


class ForumState:
    """What one forum name remembers: its requests and its block."""

    def __init__(self):
        self.requests = 0
        self.block_began = None


class DemoForum:
    """The pages and every forum's state, shared by the serving threads."""

    def __init__(self, pages_dir, settings):
        self.pages = {}
        page = 1
        while os.path.exists(os.path.join(pages_dir, f"{page}.html")):
            with open(os.path.join(pages_dir, f"{page}.html"), "rb") as f:
                self.pages[page] = f.read()
            page += 1
        if not self.pages:
            raise SystemExit(f"demo-forum: no pages in {pages_dir} (1.html, 2.html...)")
        self.settings = settings
        self.lock = threading.Lock()
        self.forums = {}

    def answer(self, forum_name, page):
        """(status, body, pause in seconds) for page `page` of `forum_name`."""
        words = forum_name.lower()
        with self.lock:
            state = self.forums.setdefault(forum_name, ForumState())
            state.requests += 1
            failing = ("flaky" in words
                       and state.requests % self.settings.flaky_every == 0)
            blocked = "blocked" in words and self._blocked(state, page)
        pause = self.settings.slow_seconds if "slow" in words else 0
        if failing:
            return 500, SERVER_ERROR_PAGE, pause
        if blocked:
            return 200, VERIFICATION_PAGE, pause
        body = self.pages.get(page, self.pages[1])
        name = html.escape(forum_name).encode("gbk", errors="xmlcharrefreplace")
        return 200, body.replace(FORUM_NAME_MARK, name), pause

    def _blocked(self, state, page):
        if page < FIRST_BLOCKED_PAGE:
            return False
        now = time.monotonic()
        s = self.settings
        if state.block_began is None or now >= state.block_began + s.block_seconds + s.open_seconds:
            state.block_began = now
        return now < state.block_began + s.block_seconds


def forum_and_page(query):
    """The forum name (kw, GBK as the service takes it) and page (pn) asked for."""
    values = urllib.parse.parse_qs(query, encoding="gbk", errors="replace")
    forum = values.get("kw", [""])[0]
    try:
        page = int(values.get("pn", ["1"])[0])
    except ValueError:
        page = 1
    return forum, max(page, 1)


def make_handler(forum, log):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "demo-forum"

        def do_GET(self):
            path, _, query = self.path.partition("?")
            if path != MEMBER_PATH:
                self._send(404, b"<html><body>404</body></html>\n", "text/html")
                return
            status, body, pause = forum.answer(*forum_and_page(query))
            if pause:
                time.sleep(pause)
            charset = "utf-8" if body is VERIFICATION_PAGE else "GBK"
            self._send(status, body, "text/html; charset=" + charset)

        def _send(self, status, body, content_type):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the reader left (a stopped run): nothing to tell

        def log_message(self, format, *args):
            if log:
                log.write("%s %s\n" % (self.log_date_time_string(), format % args))
                log.flush()

    return Handler


def end_with_parent(parent):
    """Asks the kernel to end this process when its parent ends; exits at
    once when the parent is not `parent` (it ended before the request)."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass
    if parent is not None and os.getppid() != parent:
        sys.exit("demo-forum: the process that started it has ended")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pages", required=True, help="the folder make_forum wrote")
    parser.add_argument("--port", type=int, default=0, help="0: the system picks one")
    parser.add_argument("--port-file", help="where the port goes once the server listens")
    parser.add_argument("--log", help="a file for one line per request")
    parser.add_argument("--block-seconds", type=float, default=60)
    parser.add_argument("--open-seconds", type=float, default=120)
    parser.add_argument("--flaky-every", type=int, default=3)
    parser.add_argument("--slow-seconds", type=float, default=3)
    parser.add_argument("--parent", type=int, help="the process id of the starter, to end with it")
    settings = parser.parse_args()
    if settings.flaky_every < 1:
        parser.error("--flaky-every must be 1 or more")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    end_with_parent(settings.parent)
    forum = DemoForum(settings.pages, settings)
    log = open(settings.log, "a", encoding="utf-8") if settings.log else None
    try:
        server = ThreadingHTTPServer(("127.0.0.1", settings.port), make_handler(forum, log))
    except OSError as error:
        sys.exit(f"demo-forum: cannot listen on port {settings.port}: {error.strerror}")
    server.daemon_threads = True
    if settings.port_file:
        with open(settings.port_file + ".part", "w") as f:
            f.write(f"{server.server_address[1]}\n")
        os.replace(settings.port_file + ".part", settings.port_file)
    try:
        server.serve_forever()
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
