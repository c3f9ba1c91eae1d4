#!/usr/bin/env bash
# Runs every test: the native build, the 32-bit Linux build, the 32- and 64-bit Windows builds
# under Wine, the installed tree and the packages, a short fuzzing run, and the suite again under
# the sanitizers. Each step installs what it is missing (as root), builds and runs CTest; the first
# failure stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's header says how long the run has taken so far; CTest's own summary stays the last
# line of each step.
step() {
  echo "=== $1 (at $SECONDS s)"
  shift
  "$@"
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
  ctest --preset default
}

step native native
step linux32 bash scripts/test-linux32.sh
step win32 bash scripts/test-win32.sh
step win64 bash scripts/test-win64.sh
step install bash scripts/test-install.sh
step fuzz bash scripts/fuzz.sh
step sanitizers bash scripts/test-sanitizers.sh
