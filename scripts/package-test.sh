#!/usr/bin/env bash
# Makes the Debian package from a built tree, checks it with Debian's own tools,
# installs it with apt into a fresh Debian 12 made by debootstrap, and starts it
# there: a command's help, and the menu entry's command on an X display.
#
#   bash scripts/package-test.sh [BUILD_DIR]      (default: build; needs root)
#
# Nothing is kept: the fresh system is made in a temporary folder and removed.
# When no Debian mirror answers (SOLLERIN_DEBIAN_MIRROR, default the one apt
# uses here) the installation is skipped, saying so; the checks of the package
# itself still run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
MIRROR=${SOLLERIN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
APP_ID=org.sollerin.Sollerin

fail() {
  echo "package test: FAILED: $*" >&2
  exit 1
}
skip() {
  echo "package test: SKIPPED the installation into a fresh Debian 12: $*"
  exit 0
}

work=$(mktemp -d /var/tmp/sollerin-package.XXXXXX)
root="$work/root"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  # Never remove a tree that still has a file system mounted in it.
  if mountpoint -q "$root/proc" 2>/dev/null; then
    umount "$root/proc" || { echo "left $work: $root/proc is still mounted" >&2; return; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== the Debian package =="
cmake --build "$BUILD_DIR" --target sollerin sollerin-sheet-reader sollerin_install_files >/dev/null
rm -f "$BUILD_DIR"/sollerin_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
debs=("$BUILD_DIR"/sollerin_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no sollerin_*.deb in $BUILD_DIR"
deb=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")
echo "$deb"

# Errors and warnings alike: a package that needs neither stays so.
lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' ||
  [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian found faults in the package"

tree="$work/tree"
dpkg-deb -x "$deb" "$tree"
desktop="$tree/usr/share/applications/$APP_ID.desktop"
desktop-file-validate "$desktop" || fail "the menu entry is not a valid desktop file"
appstreamcli validate --no-net "$tree/usr/share/metainfo/$APP_ID.metainfo.xml" ||
  fail "AppStream does not accept the metainfo file"
for page in "$tree"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
for program in sollerin sollerin-sheet-reader; do
  [ -x "$tree/usr/bin/$program" ] || fail "no $program in /usr/bin: the two must stay side by side"
done
# Each icon is the size its folder names: a desktop scales none of them.
python3 - "$tree/usr/share/icons/hicolor" "$APP_ID" <<'EOF' || fail "the icons"
import pathlib, struct, sys
base, app = pathlib.Path(sys.argv[1]), sys.argv[2]
if not (base / "scalable/apps" / f"{app}.svg").is_file():
    sys.exit("no scalable icon")
sizes = []
for png in sorted(base.glob(f"*/apps/{app}.png")):
    data = png.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{png} is no PNG")
    width, height = struct.unpack(">II", data[16:24])
    named = png.parent.parent.name
    if f"{width}x{height}" != named:
        sys.exit(f"{png} is {width}x{height}")
    sizes.append(width)
for needed in (16, 32, 48, 256):
    if needed not in sizes:
        sys.exit(f"no {needed}x{needed} icon")
EOF

echo "== installed into a fresh Debian 12 =="
[ "$(id -u)" -eq 0 ] || skip "it needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (bash scripts/install-deps.sh)"
python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1] + "/dists/bookworm/Release", timeout=20)' \
  "$MIRROR" 2>/dev/null || skip "no Debian mirror answers at $MIRROR"
# A slow mirror is not the package's fault: the step skips rather than
# overrun CI's time (here it takes about a minute in all).
rc=0
timeout 420 debootstrap --variant=minbase bookworm "$root" "$MIRROR" >"$work/debootstrap.log" 2>&1 || rc=$?
if [ "$rc" -eq 124 ]; then
  skip "debootstrap took over 7 minutes downloading from $MIRROR"
elif [ "$rc" -ne 0 ]; then
  if grep -qiE "failed getting|couldn't download|could not resolve|connection (refused|timed out)" \
    "$work/debootstrap.log"; then
    tail -n 5 "$work/debootstrap.log"
    skip "debootstrap could not download from $MIRROR"
  fi
  tail -n 20 "$work/debootstrap.log" >&2
  fail "debootstrap could not make a Debian 12 system"
fi
mount -t proc proc "$root/proc" 2>/dev/null || echo "(no /proc in the fresh system: mounting it was refused)"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# The mirror may be a dated snapshot, whose index is past its validity.
echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/90sollerin-test"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root timeout 180 apt-get update -qq || fail "apt-get update in the fresh system"
rc=0
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive timeout 300 apt-get install -y -qq ./$(basename "$deb")" \
  >"$work/apt.log" 2>&1 || rc=$?
[ "$rc" -ne 124 ] || skip "apt-get took over 5 minutes downloading the package's dependencies"
if [ "$rc" -ne 0 ]; then
  tail -n 30 "$work/apt.log" >&2
  fail "apt-get install ./$(basename "$deb") in a fresh Debian 12"
fi
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' sollerin

# Without a display: the top-level help once it prints and exits, else a command's own.
if out=$(in_root timeout 60 sollerin --help 2>&1) && grep -q 'send' <<<"$out"; then
  echo "sollerin --help lists the commands"
else
  echo "(sollerin --help needs a display in this version: checking a command's help instead)"
  out=$(in_root timeout 60 sollerin send --help 2>&1) || fail "sollerin send --help: $out"
  grep -q -- '--user' <<<"$out" || fail "sollerin send --help names no --user: $out"
  echo "sollerin send --help lists its options"
fi

# The menu entry's command, as a desktop starts it, on an X server of its own:
# the first start offers to create a database and waits for an answer.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$APP_ID.desktop" | head -n 1)
read -ra command <<<"$(sed -E 's/ ?%[fFuUdDnNickvm]//g' <<<"$exec_line")"
home=/tmp/operator
mkdir -p -m 700 "$root$home"
display=()
if command -v Xvfb >/dev/null; then
  # The chroot shares the network namespace, so it reaches the server's abstract socket.
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    display=(DISPLAY=":$n")
    break
  done
fi
[ ${#display[@]} -gt 0 ] || display=(QT_QPA_PLATFORM=offscreen)
set +e
in_root "${display[@]}" HOME="$home" XDG_RUNTIME_DIR="$home" timeout 15 "${command[@]}" >"$work/start.log" 2>&1 &
started=$!
windows=""
for _ in $(seq 150); do
  sleep 0.1
  kill -0 "$started" 2>/dev/null || break
  if [ -n "$xvfb_pid" ] && command -v xwininfo >/dev/null; then
    # Without a window manager every window on this display is the program's.
    for id in $(DISPLAY="${display[0]#DISPLAY=}" xwininfo -root -children 2>/dev/null | grep -o '^ *0x[0-9a-f]*'); do
      info=$(DISPLAY="${display[0]#DISPLAY=}" xwininfo -id "$id" 2>/dev/null)
      grep -q 'IsViewable' <<<"$info" && windows=$(sed -n 's/^xwininfo: Window id: [^ ]* //p' <<<"$info")
    done
    [ -n "$windows" ] && break
  fi
done
running=no
kill -0 "$started" 2>/dev/null && running=yes
wait "$started"
rc=$?
set -e
# 124: still running when timeout ended it, as a window waiting for its operator does.
if [ "$rc" -ne 124 ] || [ "$running" = no ]; then
  cat "$work/start.log" >&2
  fail "the menu entry's \"$exec_line\" ended by itself (exit $rc) instead of showing its window"
fi
if [ -n "$xvfb_pid" ] && command -v xwininfo >/dev/null; then
  [ -n "$windows" ] || fail "the menu entry's \"$exec_line\" ran but showed no window"
  echo "the menu entry's \"$exec_line\" shows the window $windows"
else
  echo "the menu entry's \"$exec_line\" runs (${display[0]}; no X server or xwininfo to see its window)"
fi
echo "package test: passed"
