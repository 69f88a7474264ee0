"""Local usage-hit collector for the telemetry tests.

Listens on 127.0.0.1 on ports the system picks: plain HTTP, and with a
certificate folder also TLS with the trusted test CA's "localhost"
certificate and TLS with the untrusted CA's. Writes the ports into
<folder>/ports ("http=", "https=", "untrusted=") and appends every request it receives to
<folder>/requests.log as a block: "REQUEST <port>", the request line, the
header lines, "BODY <length>", the body, and a line "END". Answers every
request with 204 and an empty body.
"""
import http.server
import os
import ssl
import sys
import threading


class Recorder(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    lock = threading.Lock()
    log_path = None

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        block = ["REQUEST %d" % self.server.server_address[1], self.requestline]
        block += ["%s: %s" % (k, v) for k, v in self.headers.items()]
        block += ["BODY %d" % len(body), body.decode("latin-1"), "END", ""]
        with Recorder.lock:
            with open(Recorder.log_path, "a", encoding="latin-1") as out:
                out.write("\n".join(block))
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_POST = do_GET = do_HEAD = handle_any


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    Recorder.log_path = os.path.join(folder, "requests.log")
    open(Recorder.log_path, "w").close()
    servers = [("http", listen(None))]
    if len(sys.argv) > 2 and sys.argv[2]:
        certificates = sys.argv[2]
        for name, prefix in (("https", "trusted"), ("untrusted", "untrusted")):
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(certificates, prefix + "-server.pem"),
                                    os.path.join(certificates, prefix + "-server.key"))
            servers.append((name, listen(context)))
    ports = os.path.join(folder, "ports")
    with open(ports + ".tmp", "w") as out:
        for name, server in servers:
            out.write("%s=%d\n" % (name, server.server_address[1]))
    os.replace(ports + ".tmp", ports)
    for _, server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    servers[0][1].serve_forever()


class TlsServer(http.server.ThreadingHTTPServer):
    context = None

    def get_request(self):
        sock, address = self.socket.accept()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread; a client that
        # refuses the certificate ends only its own connection.
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            request.close()
            return
        super().finish_request(request, client_address)


def listen(context):
    if context is None:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    else:
        server = TlsServer(("127.0.0.1", 0), Recorder)
        server.context = context
    server.daemon_threads = True
    return server


if __name__ == "__main__":
    main()
