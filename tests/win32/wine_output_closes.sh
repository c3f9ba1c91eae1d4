#!/usr/bin/env bash
# wine_output_closes.sh WINE
# A Wine program's output must end when the program does, even when it is the first program of
# the run and others go on after it: CTest waits for a test's output to end, and a test that reads
# a child's output to its end would otherwise wait for ever. A short program writes into a pipe; a
# long one starts while it runs; once the short one's output has ended, the long one must still be
# running.
set -euo pipefail
wine="$1"

ended="$(mktemp)"
trap 'rm -f "$ended"; kill "$beside" 2>/dev/null || true' EXIT
("$wine" cmd /c "ping -n 3 127.0.0.1 >nul & echo done" </dev/null 2>&1 | cat >"$ended") &
short=$!
for _ in $(seq 400); do
  pgrep -f "ping -n 3 127" >/dev/null && break
  sleep 0.05
done
"$wine" cmd /c "ping -n 30 127.0.0.1 >nul" </dev/null >/dev/null 2>&1 &
beside=$!
wait "$short"
grep -q done "$ended" || { echo "the short program did not run" >&2; exit 1; }
if ! pgrep -f "ping -n 30 127" >/dev/null; then
  echo "the program's output ended only after every other Wine program had ended" >&2
  exit 1
fi
echo "the program's output ended with the program"
