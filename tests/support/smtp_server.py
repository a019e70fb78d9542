"""A mail submission server for tests, on loopback: STARTTLS (when given a certificate) before
AUTH LOGIN with one user and password, every accepted message kept as a file.

usage: smtp_server.py PORT_FILE OUT_DIR USER PASSWORD [CERT KEY]

Listens on 127.0.0.1 at a free port and writes the port to PORT_FILE once it accepts
connections. Each message goes to OUT_DIR/<n>.eml as received, with <n>.json beside it
holding the envelope sender, the recipients, the login mechanism and user and whether TLS was on.
Without CERT and KEY the server offers no STARTTLS.
"""
import asyncio
import json
import logging
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    # Without TLS the server exists to be refused by the client; its warning says nothing here.
    warnings.filterwarnings("ignore", message="Requiring AUTH")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    port_file, out_dir, user, password = sys.argv[1:5]
    tls = None
    if len(sys.argv) > 6:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(sys.argv[5], sys.argv[6])
    count = [0]

    class Keeper:
        async def handle_DATA(self, server, session, envelope):
            count[0] += 1
            base = os.path.join(out_dir, str(count[0]))
            with open(base + ".eml", "wb") as f:
                f.write(envelope.original_content)
            mechanism, login = session.auth_data or (None, None)
            with open(base + ".json", "w") as f:
                json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos, "auth": mechanism, "login": login,
                           "tls": session.ssl is not None}, f)
            return "250 Message accepted"

    def authenticate(server, session, envelope, mechanism, data):
        ok = (mechanism == "LOGIN" and isinstance(data, LoginPassword)
              and data.login.decode() == user and data.password.decode() == password)
        return AuthResult(success=ok, handled=False, auth_data=(mechanism, data.login.decode()) if ok else None)

    def factory():
        return SMTP(Keeper(), hostname="velmora-test-mail", tls_context=tls, require_starttls=tls is not None,
                    authenticator=authenticate, auth_required=True, auth_require_tls=tls is not None,
                    auth_exclude_mechanism=["PLAIN"])

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(factory, "127.0.0.1", 0))
    port = server.sockets[0].getsockname()[1]
    with open(port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(port_file + ".tmp", port_file)
    loop.run_forever()


if __name__ == "__main__":
    main()
