"""Describes received messages (one JSON list entry per file) as JSON for the component tests.

Output: the raw header lines of the top level, the decoded header values, and
for every leaf part its type, charset, Content-ID, file name and decoded text
(text parts) or size and SHA-256 (other parts).
"""
import email
import email.policy
import hashlib
import json
import sys


def describe(path):
    raw = open(path, "rb").read()
    message = email.message_from_bytes(raw, policy=email.policy.default)
    header_block = raw.split(b"\r\n\r\n", 1)[0].decode("ascii", "replace")
    parts = []
    for part in message.walk():
        entry = {"type": part.get_content_type(), "path": ""}
        if part.is_multipart():
            entry["multipart"] = True
        else:
            entry["charset"] = part.get_content_charset()
            entry["content_id"] = part.get("Content-ID")
            entry["filename"] = part.get_filename()
            entry["disposition"] = part.get_content_disposition()
            entry["transfer_encoding"] = part.get("Content-Transfer-Encoding")
            payload = part.get_payload(decode=True) or b""
            if part.get_content_maintype() == "text":
                entry["text"] = payload.decode(part.get_content_charset() or "ascii")
            entry["size"] = len(payload)
            entry["sha256"] = hashlib.sha256(payload).hexdigest()
        parts.append(entry)
    return {
        "header_lines": header_block.split("\r\n"),
        "headers": {k.lower(): str(v) for k, v in message.items()},
        "header_names": [k.lower() for k in message.keys()],
        "parts": parts,
        "defects": [str(d) for d in message.defects],
    }


print(json.dumps([describe(path) for path in sys.argv[1:]], ensure_ascii=False))
