"""The player's proxy for the tests, on 127.0.0.1: a logging HTTP proxy that forwards to
servers of this machine, and a silent one that takes connections and never answers.

LoggingProxy forwards GET and HEAD requests in the form a client sends a proxy
("GET http://host:port/path HTTP/1.1") to the host names it was given, each mapped to an
address of this machine; it resolves nothing itself, so those names reach their server
through the proxy alone. Every request is recorded, {"method", "url", "host", "headers"}:
forwarded() those it passed on, refused() those for a host it does not know (answered
with 502, as by a proxy that cannot resolve the name).

    with LoggingProxy({"connector.proxy-only.test": "127.0.0.1"}) as proxy:
        proxy.address          # "127.0.0.1:PORT", the player's proxy setting
        proxy.forwarded()      # [{"method": "GET", "url": "http://connector...", ...}]
"""
import http.client
import http.server
import socket
import threading
import urllib.parse

# Headers that belong to one connection, not to the request or answer passed on.
HOP_BY_HOP = {"connection", "proxy-connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "te",
              "trailer", "transfer-encoding", "upgrade"}


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.server.proxy.forward(self)

    do_HEAD = do_GET

    def log_message(self, *args):
        pass


class _Proxy:
    """What both proxies share: a with block starts and stops one; address is the
    player's proxy setting that names it."""

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port()


class LoggingProxy(_Proxy):
    def __init__(self, hosts):
        self.hosts = {name.lower(): address for name, address in hosts.items()}
        self.lock = threading.Lock()
        self.passed = []
        self.unknown = []
        self.server = None
        self.thread = None

    def start(self):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self.server.daemon_threads = True
        self.server.proxy = self
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    def port(self):
        return self.server.server_address[1]

    def forwarded(self):
        with self.lock:
            return list(self.passed)

    def refused(self):
        with self.lock:
            return list(self.unknown)

    def forward(self, handler):
        handler.close_connection = True
        url = urllib.parse.urlsplit(handler.path)
        record = {"method": handler.command, "url": handler.path, "host": url.hostname,
                  "headers": dict(handler.headers.items())}
        target = self.hosts.get((url.hostname or "").lower()) if url.scheme == "http" else None
        with self.lock:
            (self.passed if target is not None else self.unknown).append(record)
        if target is None:
            handler.send_error(502, "Unknown host")
            return
        path = url.path or "/"
        if url.query:
            path += "?" + url.query
        headers = {k: v for k, v in handler.headers.items() if k.lower() not in HOP_BY_HOP}
        upstream = http.client.HTTPConnection(target, url.port or 80, timeout=60)
        try:
            upstream.request(handler.command, path, headers=headers)
            answer = upstream.getresponse()
            body = answer.read()
            status, reason, answer_headers = answer.status, answer.reason, answer.getheaders()
        except OSError:
            handler.send_error(502, "Server not reached")
            return
        finally:
            upstream.close()
        handler.send_response_only(status, reason)
        for name, value in answer_headers:
            lower = name.lower()
            if lower in HOP_BY_HOP or (lower == "content-length" and handler.command != "HEAD"):
                continue
            handler.send_header(name, value)
        if handler.command != "HEAD":
            handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Connection", "close")
        handler.end_headers()
        if handler.command != "HEAD":
            handler.wfile.write(body)


class SilentProxy(_Proxy):
    """A proxy that takes every connection and never answers; connections() counts them."""

    def __init__(self):
        self.lock = threading.Lock()
        self.accepted = []
        self.listener = None
        self.thread = None
        self.stopping = threading.Event()

    def start(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        # A closed socket does not wake a thread waiting in accept(): it looks again
        # for the word to stop this often.
        self.listener.settimeout(0.1)
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()
        return self

    def _accept(self):
        while not self.stopping.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            with self.lock:
                self.accepted.append(connection)

    def stop(self):
        if self.listener is not None:
            self.stopping.set()
            self.thread.join(timeout=10)
            self.listener.close()
            self.listener = None
            with self.lock:
                for connection in self.accepted:
                    connection.close()

    def port(self):
        return self.listener.getsockname()[1]

    def connections(self):
        with self.lock:
            return len(self.accepted)
