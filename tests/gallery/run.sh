#!/usr/bin/env bash
# The gallery's browser tests, as CTest runs them: Playwright's library from npm (installed from
# the lock file when node_modules is missing; it never downloads a browser) drives the system's
# chromium. Skipped (exit 77) where there is no Node.js or no chromium.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if ! command -v node >/dev/null; then
  echo "gallery browser tests skipped: no node on PATH (scripts/test.sh installs Node.js)"
  exit 77
fi
# Playwright's library needs Node.js 20 or later; Debian 12's own is 18.
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  echo "gallery browser tests skipped: Node.js $(node --version) is older than 20, which Playwright needs"
  exit 77
fi
if [ -z "${CHROMIUM:-}" ] && ! command -v chromium >/dev/null; then
  echo "gallery browser tests skipped: no chromium on PATH (scripts/test.sh installs it)"
  exit 77
fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
cd "$here"
exec node --test --test-reporter=tap gallery.test.mjs
