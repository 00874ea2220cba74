# shellcheck shell=bash
# Shared by the harness scripts: loads the build tree's settings.
# Usage: source common.sh [BUILD_DIR]   (or VD_BINARY_DIR in the environment)
vd_harness_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -n "${1:-}" ]; then VD_BINARY_DIR=$(cd "$1" && pwd); fi
if [ -z "${VD_BINARY_DIR:-}" ] || [ ! -f "$VD_BINARY_DIR/harness.env" ]; then
  echo "harness: give the build dir as argument or in VD_BINARY_DIR (configure it first)" >&2
  exit 2
fi
# shellcheck disable=SC1091
source "$VD_BINARY_DIR/harness.env"
export VD_BINARY_DIR VD_SOURCE_DIR VD_WINEPREFIX VD_TEST_STATE_DIR VD_TEST_PORT_BASE
export WINEPREFIX="$VD_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$VD_TEST_STATE_DIR"

vd_pid_alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

# DISPLAY of the run: the caller's, else the Xvfb that prefix-up started.
vd_use_display() {
  if [ -z "${DISPLAY:-}" ] && [ -f "$VD_TEST_STATE_DIR/display" ]; then
    DISPLAY=$(cat "$VD_TEST_STATE_DIR/display")
    export DISPLAY
  fi
}
