#!/usr/bin/env python3
"""Verifies the DKIM signature of message files with dkimpy, the public key
coming from a TXT record given on the command line instead of the DNS.

    dkim_verify.py RECORD_NAME RECORD_TEXT FILE...

Prints one JSON list: per file {"ok": bool, "tags": {...}, "error": "..."}."""
import json
import sys

import dkim


def main():
    name, record = sys.argv[1].encode(), sys.argv[2].encode()

    def dnsfunc(query, timeout=5):
        q = query.decode() if isinstance(query, bytes) else query
        return record if q.rstrip(".").encode() == name else None

    out = []
    for path in sys.argv[3:]:
        with open(path, "rb") as f:
            message = f.read()
        d = dkim.DKIM(message)
        error = ""
        try:
            ok = d.verify(dnsfunc=dnsfunc)
        except Exception as e:  # a malformed signature is a failure, said why
            ok, error = False, str(e)
        tags = {}
        if d.signature_fields:
            tags = {k.decode(): v.decode(errors="replace") for k, v in d.signature_fields.items()}
        out.append({"ok": bool(ok), "tags": tags, "error": error})
    print(json.dumps(out))


if __name__ == "__main__":
    main()
