#!/usr/bin/env bash
# Runs every test: the sources' layout (clang-format), the native build, the 32-bit Linux build,
# the 32- and 64-bit Windows builds under Wine, the installed tree and the packages, a short
# fuzzing run, and the suite again under the sanitizers. Each step installs what it is missing (as
# root), builds and runs CTest; the first failure stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's header says how long the run has taken so far; CTest's own summary stays the last
# line of each step.
step() {
  echo "=== $1 (at $SECONDS s)"
  shift
  "$@"
}

# Runs the command while another program of the user holds the user's real camera lock, as a photo
# application with the camera open does: every test and every program it starts takes a lock of
# the tests' own, so none may wait for this one, fail on it or break into it.
with_real_camera_lock_held() {
  local holder=build/default/tests/support/mutex_holder
  local name held status=0
  name="$(sed -n 's/^#define CAMERA_LOCK_NAME "\([A-Za-z0-9_]*\)"$/\1/p' include/camera_contract.h)"
  [ -n "$name" ] || { echo "include/camera_contract.h gives no CAMERA_LOCK_NAME" >&2; return 1; }
  held="$(mktemp -d /tmp/camera-lock-held.XXXXXX)"
  mkfifo "$held/input"
  "$holder" "$name" wait 0 <"$held/input" >"$held/output" &
  local pid=$!
  exec {input}>"$held/input"
  # Another program may hold it already; then it is held all the same.
  for _ in $(seq 600); do
    grep -q locked "$held/output" 2>/dev/null || ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.1
  done
  grep -q locked "$held/output" && echo "the user's real camera lock is held during the run"
  "$@" || status=$?
  exec {input}>&-
  wait "$pid" || true
  rm -rf "$held"
  return "$status"
}

native() {
  bash scripts/install-deps.sh
  # The gallery's browser tests run on Node.js: Debian's, only where there is none at all (a
  # Node.js from elsewhere brings its own npm, which Debian's npm package would fight).
  command -v node >/dev/null || bash scripts/install-deps.sh nodejs npm
  [ -d tests/gallery/node_modules/playwright-core ] ||
    (cd tests/gallery && npm ci --no-audit --no-fund --loglevel=error)
  cmake --preset default >/dev/null
  cmake --build --preset default
  with_real_camera_lock_held ctest --preset default
}

# Every tracked C and C++ file laid out as clang-format lays it out with the repository's
# .clang-format; a file that differs fails the run before anything is built.
format() {
  bash scripts/install-deps.sh clang-format
  git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}

step format format
step native native
step linux32 bash scripts/test-linux32.sh
step win32 bash scripts/test-win32.sh
step win64 bash scripts/test-win64.sh
step install bash scripts/test-install.sh
step fuzz bash scripts/fuzz.sh
step sanitizers bash scripts/test-sanitizers.sh
