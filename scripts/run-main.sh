#!/usr/bin/env bash
# The main job on the sample card: installs what is missing, builds camhost with the plug-in and
# the simulated camera, lists the card, writes its thumbnails and contact sheets, and imports
# every picture. Run it again and the import takes only what is new (here: nothing).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
log=build/default/camhost-build.log
echo "building camhost, the plug-in and the simulated camera (log: $log)"
if ! cmake --build --preset default --target camhost >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  exit 1
fi
camhost=build/default/host/camhost
out="$PWD/build/default/camhost-demo"
# The sample card's imports are remembered with the demo, not in the user's own import history.
export XDG_STATE_HOME="$out/state"
echo
"$camhost" list
echo
"$camhost" thumbs --out "$out/thumbnails"
echo
"$camhost" import --out "$out/pictures"
echo
echo "contact sheet: $out/thumbnails/contact-sheet-001.png (one page a hundred pictures)"
echo "pictures:      $out/pictures"
