#!/usr/bin/env bash
# 10,000 bounce messages read from a Dovecot mailbox on loopback and applied.
set -euo pipefail
"$1/bounce_bench" "$2" | grep -E '^bounce_'
