#!/usr/bin/env bash
# Runs the announcement tests where a screen reader hears them: on an X
# server of their own, in a session with the desktop's accessibility bus.
# Usage: accessibility_bus.sh TEST_BINARY BUS_LAUNCHER
set -euo pipefail
binary=$1
launcher=$2
displays=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$displays" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$displays"' EXIT
for _ in $(seq 100); do
  [ -s "$displays" ] && break
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$displays")" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export SOLLERIN_ACCESSIBILITY_BUS=1
dbus-run-session -- bash -c '"$1" --launch-immediately & bus=$!
  sleep 1
  status=0
  "$0" --gtest_filter="ScreenReader.ChangesAreAnnounced" || status=$?
  kill $bus 2>/dev/null
  exit $status' "$binary" "$launcher"
