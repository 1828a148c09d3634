#!/usr/bin/env bash
# Reading a 1,000,000-line address file through the reader and the import batch.
set -euo pipefail
"$1/import_readers" "$2" 2>/dev/null
