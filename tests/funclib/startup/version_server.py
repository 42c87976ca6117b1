#!/usr/bin/python3
"""HTTPS server for the version-check tests, on 127.0.0.1 only.

Usage: version_server.py FOLDER CERT KEY
Writes the port it listens on to FOLDER/port. Each request appends
"path<TAB>user agent" to FOLDER/requests.log and is answered from
FOLDER/reply: first line the HTTP status, second line a delay in seconds,
the rest the body. Stops by itself after 120 seconds.
"""
import http.server
import os
import ssl
import sys
import threading
import time

folder, cert, key = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write("%s\t%s\n" % (self.path, self.headers.get("User-Agent", "")))
        with open(os.path.join(folder, "reply"), "rb") as f:
            status = int(f.readline())
            delay = float(f.readline())
            body = f.read()
        if delay:
            time.sleep(delay)
        try:
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
threading.Timer(120, server.shutdown).start()
server.serve_forever()
