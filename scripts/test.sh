#!/usr/bin/env bash
# Installs what is missing, builds and runs every test under CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
BUILD_DIR=${BUILD_DIR:-build}
# Root reads and writes every file, so the tests of files without rights skip
# under root. With SOLLERIN_TEST_UNPRIVILEGED=1, a run as root runs those tests
# once more under an account without privileges (sollerin-ci, made when missing).
unprivileged=""
if [ "${SOLLERIN_TEST_UNPRIVILEGED:-}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
  unprivileged="$BUILD_DIR/test-results"
  rm -rf "$unprivileged"
  mkdir -p "$unprivileged"
  export GTEST_OUTPUT="xml:$(cd "$unprivileged" && pwd)/"
fi
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"${JOBS:-2}"
if [ -n "$unprivileged" ]; then
  unset GTEST_OUTPUT
  python3 scripts/test-unprivileged.py "$BUILD_DIR" "$unprivileged"
fi
