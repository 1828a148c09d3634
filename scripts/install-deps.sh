#!/usr/bin/env bash
# Installs the Debian packages Sollerin needs to build, run, test and benchmark.
# Safe to run again: packages already present are skipped.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev qt6-svg-dev
  libsqlcipher-dev sqlcipher
  libcurl4-openssl-dev libgmime-3.0-dev libssl-dev libicu-dev openssl
  libgsf-1-dev libxlsxwriter-dev libminizip-dev
  libgtest-dev libgmock-dev clang-format-14 clang-tidy-14
  python3 python3-aiosmtpd python3-dkim opendkim-tools dovecot-imapd
  xvfb xauth x11-utils breeze-icon-theme fonts-dejavu-core
  librsvg2-bin dpkg-dev fakeroot lintian appstream desktop-file-utils debootstrap man-db
  time
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# smtp-sink and smtp-source come with the mail server package; it is only used on loopback, by the
# benchmarks and by tests that start a private instance of it (never the system's own).
if ! command -v smtp-sink >/dev/null 2>&1 && [ ! -x /usr/sbin/smtp-sink ]; then
  missing+=(postfix)
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections || true
  echo "postfix postfix/mailname string localhost" | $SUDO debconf-set-selections || true
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
