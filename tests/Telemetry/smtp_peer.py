"""Local SMTP peer for the crash-report tests.

Listens on 127.0.0.1 on ports the system picks, each with its own rule:
  starttls   STARTTLS offered with the trusted test CA's "localhost"
             certificate, and required before any mail
  untrusted  the same with the untrusted CA's certificate
  plain      no STARTTLS offered
Writes the ports into <folder>/ports ("starttls=", "untrusted=", "plain=")
and appends every message it receives to <folder>/messages.log as a block:
"MESSAGE <port>", "TLS yes|no", "FROM <envelope sender>", one "RCPT
<recipient>" per recipient, "DATA <length>", the message bytes as received
(dot-unstuffed, line ends kept), and a line "END".

  smtp_peer.py <folder> <certificate folder>
"""
import asyncio
import os
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP


class Recorder:
    lock = threading.Lock()

    def __init__(self, log_path, port_of):
        self.log_path = log_path
        self.port_of = port_of

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content or b""
        block = b"MESSAGE %d\n" % self.port_of(server)
        block += b"TLS %s\n" % (b"yes" if session.ssl else b"no")
        block += b"FROM " + envelope.mail_from.encode("latin-1") + b"\n"
        for recipient in envelope.rcpt_tos:
            block += b"RCPT " + recipient.encode("latin-1") + b"\n"
        block += b"DATA %d\n" % len(data) + data + b"\nEND\n"
        with Recorder.lock:
            with open(self.log_path, "ab") as out:
                out.write(block)
        return "250 OK"


def tls_context(certificates, prefix):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(certificates, prefix + "-server.pem"),
                            os.path.join(certificates, prefix + "-server.key"))
    return context


def main():
    folder, certificates = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    log_path = os.path.join(folder, "messages.log")
    open(log_path, "wb").close()

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    ports = {}

    def port_of(server):
        return server.transport.get_extra_info("sockname")[1]

    recorder = Recorder(log_path, port_of)
    rules = [
        ("starttls", dict(tls_context=tls_context(certificates, "trusted"), require_starttls=True)),
        ("untrusted", dict(tls_context=tls_context(certificates, "untrusted"), require_starttls=True)),
        ("plain", dict()),
    ]
    for name, options in rules:
        factory = lambda options=options: SMTP(recorder, hostname="localhost", **options)
        server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0))
        ports[name] = server.sockets[0].getsockname()[1]

    path = os.path.join(folder, "ports")
    with open(path + ".tmp", "w") as out:
        for name, port in ports.items():
            out.write("%s=%d\n" % (name, port))
    os.replace(path + ".tmp", path)
    loop.run_forever()


if __name__ == "__main__":
    main()
