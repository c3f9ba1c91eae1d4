#!/usr/bin/env bash
# Runs the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer with leak
# detection (preset asan, build/asan), then the multi-process and threading tests under
# ThreadSanitizer (preset tsan, build/tsan). Installs what is missing when run as root.
#   bash scripts/test-sanitizers.sh          both
#   bash scripts/test-sanitizers.sh asan     one of them
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(asan tsan)
for preset in "${presets[@]}"; do
  echo "== $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
