#!/usr/bin/env bash
# Ten power cuts at random moments of a 2,000-address run, over one connection
# and over four, and one the moment an import reports what it saved.
set -euo pipefail
"$1/power_cut_bench" "$2/power-cut" --trials 10 --addresses 2000 | grep -E '^power_cut_'
"$1/power_cut_bench" "$2/power-cut" --trials 10 --addresses 2000 --connections 4 | grep -E '^power_cut_'
