#!/usr/bin/env bash
# The 32-bit Windows build and its tests under Wine (scripts/test-windows.sh).
exec bash "$(dirname "$0")/test-windows.sh" win32 "$@"
