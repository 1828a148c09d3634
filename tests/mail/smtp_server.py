"""Loopback SMTP server for the component tests.

Prints the port it listens on, then serves until killed. Every received
message is saved as NNN.eml next to NNN.json (envelope, TLS, login), and
every connection, greeting (helo NAME), login, MAIL and RCPT command is logged to events.log in
--out (a DATA command kept waiting as data-wait, the end of a message's text as
end, before its reply).
"""
import argparse
import asyncio
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
    p.add_argument("--user", help="USER:PASSWORD accepted by AUTH PLAIN/LOGIN")
    p.add_argument("--mail-reply", help="reply to every MAIL FROM, e.g. '451 4.3.0 Later'")
    p.add_argument("--rcpt-reply", action="append", default=[],
                   help="ADDRESS=REPLY for RCPT TO of that address")
    p.add_argument("--data-reply", help="reply at the end of DATA")
    p.add_argument("--reply-times", type=int, default=0,
                   help="--mail-reply and --data-reply answer only the first N MAIL commands / messages")
    p.add_argument("--data-reply-for", action="append", default=[],
                   help="ADDRESS=REPLY at the end of DATA of a message to that address")
    p.add_argument("--data-command-delay", type=float, default=0,
                   help="seconds to wait before the reply to the DATA command")
    p.add_argument("--data-delay", type=float, default=0,
                   help="seconds to wait before the reply at the end of DATA")
    p.add_argument("--delay-from", type=int, default=1,
                   help="--data-delay holds back the replies from the Nth message's end on (counted over the run)")
    p.add_argument("--drop-after-data", type=int, action="append", default=[],
                   help="keep the Nth message (counted over the run), then close the connection without a reply")
    p.add_argument("--drop-at-mail", type=int, action="append", default=[],
                   help="close the connection at the Nth MAIL command (counted over the run)")
    p.add_argument("--refuse-connection", type=int, action="append", default=[],
                   help="greet the Nth connection (counted over the run) with 421 and close it")
    p.add_argument("--helo-check", choices=["ehlo", "rcpt"],
                   help="refuse a greeting name that is no full domain name nor an address literal,"
                        " at EHLO/HELO or (as a server holding refusals back) at every RCPT")
    return p.parse_args()


def bare_name(name):
    return not name or ("." not in name and not name.startswith("["))


def helo_refusal(name):
    return "504 5.5.2 <%s>: Helo command rejected: need fully-qualified hostname" % name


class Recorder:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.mails = 0
        self.datas = 0
        self.connections = 0
        self.rcpt = dict(item.split("=", 1) for item in args.rcpt_reply)
        self.data = dict(item.split("=", 1) for item in args.data_reply_for)

    def log(self, line):
        with open(os.path.join(self.args.out, "events.log"), "a") as f:
            f.write(line + "\n")

    async def handle_MAIL(self, server, session, envelope, address, options):
        self.mails += 1
        self.log("mail %s %s" % (session.peer_id, address))
        if self.mails in self.args.drop_at_mail:
            server.transport.abort()
            return "421 closing"
        if self.args.mail_reply and (not self.args.reply_times or self.mails <= self.args.reply_times):
            self.log("mail-reply %s" % session.peer_id)
            return self.args.mail_reply
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        self.log("rcpt %s %s" % (session.peer_id, address))
        if self.args.helo_check == "rcpt" and bare_name(session.host_name):
            return helo_refusal(session.host_name)
        if address in self.rcpt:
            return self.rcpt[address]
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.ends = getattr(self, "ends", 0) + 1
        self.log("end %s %s" % (session.peer_id, ",".join(envelope.rcpt_tos)))
        if self.args.data_delay and self.ends >= self.args.delay_from:
            await asyncio.sleep(self.args.data_delay)
        self.datas += 1
        if self.args.data_reply and (not self.args.reply_times or self.datas <= self.args.reply_times):
            return self.args.data_reply
        for address in envelope.rcpt_tos:
            if address in self.data:
                return self.data[address]
        self.count += 1
        base = os.path.join(self.args.out, "%03d" % self.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "tls": session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None, "login": session.peer_login,
                       "connection": session.peer_id}, f)
        self.log("data %s" % session.peer_id)
        if self.count in self.args.drop_after_data:
            server.transport.abort()
            return "421 closing"
        return "250 Message accepted"


class Session(SMTP):
    def connection_made(self, transport):
        super().connection_made(transport)
        self.event_handler.connections += 1
        self.session.peer_id = self.event_handler.connections
        self.session.peer_login = None
        self.event_handler.log("connect %d" % self.session.peer_id)
        if self.session.peer_id in self.event_handler.args.refuse_connection:
            self.event_handler.log("refused %d" % self.session.peer_id)
            transport.write(b"421 4.7.0 sollerin-test Too many connections, try again later\r\n")
            transport.close()

    async def smtp_EHLO(self, hostname):
        await self.greeted(hostname, super().smtp_EHLO)

    async def smtp_HELO(self, hostname):
        await self.greeted(hostname, super().smtp_HELO)

    async def greeted(self, hostname, answer):
        self.event_handler.log("helo %d %s" % (self.session.peer_id, hostname))
        if self.event_handler.args.helo_check == "ehlo" and bare_name(hostname):
            await self.push(helo_refusal(hostname))
            return
        await answer(hostname)

    async def smtp_DATA(self, arg):
        delay = self.event_handler.args.data_command_delay
        if delay and self.envelope.rcpt_tos:
            self.event_handler.log("data-wait %d" % self.session.peer_id)
            await asyncio.sleep(delay)
        await super().smtp_DATA(arg)


def main():
    args = parse_args()
    recorder = Recorder(args)
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticate(server, session, envelope, mechanism, data):
        if not isinstance(data, LoginPassword) or not args.user:
            return AuthResult(success=False, handled=False)
        user, password = args.user.split(":", 1)
        ok = data.login.decode() == user and data.password.decode() == password
        recorder.log("auth %s %s %s" % (session.peer_id, data.login.decode(), "ok" if ok else "refused"))
        if ok:
            session.peer_login = user
        return AuthResult(success=ok, handled=False)

    def factory():
        kwargs = dict(hostname="sollerin-test", auth_require_tls=False,
                      authenticator=authenticate if args.user else None,
                      auth_exclude_mechanism=["CRAM-MD5", "XOAUTH2"])
        if args.mode == "starttls":
            kwargs.update(tls_context=context)
        return Session(recorder, **kwargs)

    async def serve():
        server = await asyncio.get_running_loop().create_server(
            factory, "127.0.0.1", 0, ssl=context if args.mode == "tls" else None)
        print(server.sockets[0].getsockname()[1], flush=True)
        await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
