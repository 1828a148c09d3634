#!/usr/bin/env bash
# The quick check and the copy of the day on a 1,000,000-row database.
set -euo pipefail
"$1/startup_bench" "$2" | grep -E '^(startup_|backup_)'
