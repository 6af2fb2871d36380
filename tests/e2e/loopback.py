"""A foreign web server for the end-to-end tests."""
import http.server
import threading


class LoopbackServer:
    """A foreign web server on 127.0.0.1: fixed pages, and redirects to any address. A page is its HTML
    text, or (body, headers) for another kind of answer (a download, say). Both tables are read at each
    request, so a test may add to them once it knows what to put there (a token read from the shell)."""

    def __init__(self, pages, redirects=None):
        self.pages = pages
        self.redirects = redirects if redirects is not None else {}
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path in server.redirects:
                    self.send_response(302)
                    self.send_header("Location", server.redirects[self.path])
                    self.end_headers()
                    return
                page = server.pages.get(self.path)
                body, headers = page if isinstance(page, tuple) else (page, {})
                self.send_response(200 if page is not None else 404)
                headers = dict({"Content-Type": "text/html; charset=utf-8"}, **headers)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write((body or "").encode())

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
