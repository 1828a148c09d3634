#!/usr/bin/env bash
# A 1,000,000-line CSV into the import window's review grid, then saved.
set -euo pipefail
"$1/import_window_bench" "$2" 2>/dev/null | grep -E '^import_'
