"""A private mail server instance on 127.0.0.1 for the tests.

Sets up configuration, queue and data folders of its own in --dir, starts
the server's master there, prints "port N" once it takes connections and
runs until its standard input closes (or it is terminated), then stops the
instance, killing what is left of it. Nothing outside --dir is written: the
system's own configuration and queue stay untouched.

Every message is delivered through a pipe to a small script, one file per
recipient: DIR/mail/NNN.eml with the message as stored (the server's
Received header first, lines ending in LF) and NNN.rcpt with the envelope
recipient. The instance logs to DIR/maillog; its "disconnect from" lines count
each connection's commands (mail=, rcpt=, bdat=, data=).

When the instance cannot run here (not root, the server not installed) it
prints "skip REASON" and exits 0; any other failure prints "error TEXT" and
exits 1.
"""
import argparse
import os
import pwd
import signal
import socket
import subprocess
import sys
import time

POSTFIX = "/usr/sbin/postfix"
POSTCONF = "/usr/sbin/postconf"

DELIVER = """#!/bin/sh
# Keeps one delivered message: $1 the folder, $2 the recipient.
set -e
n="$1/$(date +%s%N).$$"
cat > "$n.part"
printf '%s\\n' "$2" > "$n.rcpt"
mv "$n.part" "$n.eml"
"""

# Only the services a message on its way from smtpd to the pipe needs.
MASTER = """\
127.0.0.1:{port} inet n - n - - smtpd
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
capture   unix  -       n       n       -       -       pipe
  user={user} argv=/bin/sh {dir}/deliver.sh {dir}/mail ${{recipient}}
"""


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--refuse", action="append", default=[],
                   help="a recipient address refused at RCPT")
    p.add_argument("--size-limit", type=int, default=10240000,
                   help="message_size_limit in bytes")
    return p.parse_args()


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main_cf(args, folder):
    refusals = ", ".join("%s=REJECT" % a for a in args.refuse)
    settings = {
        "compatibility_level": "3.6",
        "config_directory": os.path.join(folder, "etc"),
        "queue_directory": os.path.join(folder, "queue"),
        "data_directory": os.path.join(folder, "data"),
        "maillog_file": os.path.join(folder, "maillog"),
        "maillog_file_prefixes": folder,
        "myhostname": "sink.example.test",
        "mydomain": "example.test",
        "myorigin": "$myhostname",
        "inet_interfaces": "127.0.0.1",
        "inet_protocols": "ipv4",
        "mynetworks": "127.0.0.0/8",
        # Every recipient, of whatever domain, goes to the pipe.
        "mydestination": "",
        "relay_domains": "",
        "local_recipient_maps": "",
        "default_transport": "capture",
        "local_transport": "capture",
        "relay_transport": "capture",
        "capture_destination_recipient_limit": "1",
        "smtpd_recipient_restrictions":
            ("check_recipient_access inline:{ %s }, permit" % refusals) if refusals else "permit",
        "smtpd_relay_restrictions": "permit_mynetworks, reject",
        "message_size_limit": str(args.size_limit),
        # What the client sent stays as it was: no header rewritten or added.
        "local_header_rewrite_clients": "",
        "smtputf8_enable": "yes",
        "smtpd_discard_ehlo_keywords": "",
        "smtpd_peername_lookup": "no",
        "biff": "no",
        "alias_maps": "",
        "alias_database": "",
        "queue_run_delay": "1s",
        "minimal_backoff_time": "1s",
    }
    return "".join("%s = %s\n" % item for item in settings.items())


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout.strip()


def master_pid(folder):
    try:
        with open(os.path.join(folder, "queue", "pid", "master.pid")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return 0


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def stop(folder):
    """Stops the instance; kills its master's process group when it does not go."""
    pid = master_pid(folder)
    run([POSTFIX, "-c", os.path.join(folder, "etc"), "abort"])
    deadline = time.monotonic() + 5
    while pid and alive(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    if pid and alive(pid):
        try:
            os.killpg(pid, signal.SIGKILL)
        except OSError:
            os.kill(pid, signal.SIGKILL)


def listening(port):
    """Whether something listens on 127.0.0.1:port (read from the kernel, so no connection shows in the log)."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == wanted and fields[3] == "0A":
                return True
    return False


def main():
    args = parse_args()
    if os.geteuid() != 0:
        say("skip the mail server's master runs only as root, and this is not root")
        return 0
    if not os.access(POSTFIX, os.X_OK):
        say("skip %s is not installed" % POSTFIX)
        return 0
    try:
        pipe_user = pwd.getpwnam("nobody")
    except KeyError:
        say("skip there is no user nobody for the delivery pipe")
        return 0
    folder = os.path.realpath(args.dir)
    # The pipe runs as nobody: every folder above the instance's must let it through.
    above = os.path.dirname(folder)
    while above != "/":
        if not os.stat(above).st_mode & 0o001:
            say("error %s is closed to other accounts, so the delivery pipe cannot reach %s" % (above, folder))
            return 1
        above = os.path.dirname(above)
    port = free_port()
    os.chmod(folder, 0o755)
    etc = os.path.join(folder, "etc")
    mail = os.path.join(folder, "mail")
    for sub in (etc, os.path.join(folder, "queue"), mail):
        os.makedirs(sub, exist_ok=True)
    os.chown(mail, pipe_user.pw_uid, pipe_user.pw_gid)
    with open(os.path.join(folder, "deliver.sh"), "w") as f:
        f.write(DELIVER)
    os.chmod(os.path.join(folder, "deliver.sh"), 0o755)
    with open(os.path.join(etc, "main.cf"), "w") as f:
        f.write(main_cf(args, folder))
    with open(os.path.join(etc, "master.cf"), "w") as f:
        f.write(MASTER.format(port=port, user=pipe_user.pw_name, dir=folder))

    def end(*_):
        stop(folder)
        sys.exit(0)

    signal.signal(signal.SIGTERM, end)
    code, text = run([POSTFIX, "-c", etc, "start"])
    if code != 0:
        stop(folder)
        say("error postfix start: " + text.replace("\n", " | "))
        return 1
    deadline = time.monotonic() + 20
    while not listening(port):
        if time.monotonic() > deadline:
            stop(folder)
            say("error no greeting on port %d" % port)
            return 1
        time.sleep(0.05)
    say("port %d" % port)
    try:
        sys.stdin.read()
    finally:
        stop(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
