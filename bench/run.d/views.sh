#!/usr/bin/env bash
# Main window over a 1,000,000-row database: reloads against the sqlcipher shell,
# single actions, peak memory. $1 = bench binaries, $2 = output folder.
set -euo pipefail
"$1/views_bench" "$2/views_1m.db" | grep -E '^(reload_admin_vs_shell|reload_user_vs_shell|single_action_max_ms|views_peak_mb) '
