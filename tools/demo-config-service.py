#!/usr/bin/python3
"""The demo's configuration service, on 127.0.0.1 only.

GET /config answers the configuration document of the export road ("use_new_workout_upload" "0":
activities are exported to files on this computer); every other request gets 404. It listens on a
free port and, once it does, writes the port to the file named on the command line. It runs until
it is ended (SIGTERM).
"""
import http.server
import json
import os
import sys

DOCUMENT = json.dumps({
    "environment": "demo",
    "program": "release",
    "services": {},
    "values": {"use_new_workout_upload": "0"},
}).encode("ascii")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path.split("?", 1)[0] == "/config":
            self.answer(200, DOCUMENT, "application/json")
        else:
            self.answer(404, b"", "text/plain")

    def do_POST(self):
        # The body is not wanted: the connection is closed after the answer instead of read on.
        self.close_connection = True
        self.answer(404, b"", "text/plain")

    do_PUT = do_POST
    do_DELETE = do_POST

    def answer(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, form, *args):
        # The path without its query: a query may carry a watch's serial number.
        sys.stderr.write("%s %s\n" % (self.command, self.path.split("?", 1)[0]))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: demo-config-service.py <port file>\n")
        return 2
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    # Written whole, so that a reader never sees half a number.
    partial = sys.argv[1] + ".partial"
    with open(partial, "w", encoding="ascii") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(partial, sys.argv[1])
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
