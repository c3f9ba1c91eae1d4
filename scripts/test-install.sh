#!/usr/bin/env bash
# What a host developer and a user get: the installed tree, moved elsewhere, builds and runs the
# example host through find_package and through pkg-config and runs camhost; the Debian package,
# unpacked, runs camhost and passes lintian; the Windows ZIP holds what it should and its camhost
# lists a card under Wine. Reuses build/default and build/win32 (scripts/test.sh builds them
# first) and makes the packages with scripts/package.sh. Ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
source_tree="$PWD"

# The installed camhost and plug-in are the shipped ones, which take the user's real camera lock
# in ~/.camera-plugin (the home folder of the password database). As root the run takes a lock
# folder of its own in a private mount namespace, so it neither waits for the user's camera
# session nor breaks into it.
lock_folder="$(getent passwd "$(id -u)" | cut -d: -f6)/.camera-plugin"
if [ -z "${CAMERA_INSTALL_TEST_PRIVATE_LOCK:-}" ] && [ "$(id -u)" = 0 ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  export CAMERA_INSTALL_TEST_PRIVATE_LOCK=1
  mkdir -p "$lock_folder" && chmod 0700 "$lock_folder"
  # shellcheck disable=SC2016 # the inner bash expands them
  exec unshare --mount --propagation private bash -c \
    'mount -t tmpfs -o mode=0700 camera-install-test-lock "$1" && exec bash "$0"' \
    "$source_tree/scripts/test-install.sh" "$lock_folder"
fi

bash scripts/install-deps.sh lintian wine wine32:i386 mingw-w64 libz-mingw-w64-dev >/dev/null
[ -f build/default/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build --preset default -j8 >/dev/null || exit 1
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/default/CMakeCache.txt)"

work="$(mktemp -d /tmp/camera-install-test.XXXXXX)"
export WINEPREFIX="$work/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  command -v wineserver >/dev/null && [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# The installed camhost's choices are its own here: no card or camera from the caller's
# environment, and settings of this run's own, never the user's.
unset SIMCAM_CARD CAMERA_GPHOTO2_MODEL CAMERA_GPHOTO2_PORT
export XDG_CONFIG_HOME="$work/config"

passed=0
failed=0
# check NAME COMMAND...: runs the command, its output kept for the report when it fails.
check() {
  local name="$1"
  shift
  local output
  if output="$("$@" 2>&1)"; then
    passed=$((passed + 1))
    echo "ok: $name"
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
    printf '%s\n' "$output" | tail -20 | sed 's/^/    /'
  fi
}
# The picture names a listing shows, sorted: camhost's table or minimal_host's tab lines (and
# Windows line ends under Wine).
names_listed() {
  tr -d '\r' | awk '/^[[:space:]]*[0-9]+[[:space:]]+-?[0-9]+[[:space:]]+[^[:space:]]/ { print $3 }' | sort
}
same_names() {  # same_names EXPECTED-FILE COMMAND...
  local expected="$1"
  shift
  local listing
  listing="$("$@")" || { echo "$listing"; return 1; }
  diff <(printf '%s\n' "$listing" | names_listed) "$expected" || { echo "$listing"; return 1; }
}

# --- The installed tree, moved after installing ---
stage="$work/stage"
check "install into a staging folder" \
  env DESTDIR="$stage" cmake --install build/default --prefix /opt/camera-plugin --strip
prefix="$work/moved/camera-plugin"
mkdir -p "$work/moved" && mv "$stage/opt/camera-plugin" "$prefix"
plugin_dir="$prefix/lib/camera-plugin"
simcam="$plugin_dir/modules/simcam/e300.dll"

layout() {  # layout ROOT: what an installed tree holds under its prefix
  local root="$1"
  for file in bin/camhost lib/camera-plugin/camera_plugin.so lib/camera-plugin/modules/simcam/e300.dll \
    lib/camera-plugin/modules/simcam/simcam_make_card lib/camera-plugin/modules/gphoto2/e300.dll \
    lib/cmake/CameraPlugin/CameraPluginConfig.cmake lib/cmake/CameraPlugin/CameraPluginConfigVersion.cmake \
    lib/pkgconfig/camera-plugin.pc share/man/man1/camhost.1.gz \
    share/bash-completion/completions/camhost share/doc/camera-plugin/copyright \
    lib/udev/rules.d/70-camhost-import.rules lib/systemd/user/camhost-import.service \
    lib/systemd/user/camhost-camera.target; do
    [ -f "$root/$file" ] || { echo "missing: $file"; return 1; }
  done
  # Every public header, the module contract included.
  for header in include/*.h; do
    cmp "$header" "$root/include/camera-plugin/${header#include/}" || return 1
  done
}
check "the installed tree has every part" layout "$prefix"
check "the plug-in's default module is a relative link to the libgphoto2 module" \
  test "$(readlink "$plugin_dir/e300.dll")" = modules/gphoto2/e300.dll -a -f "$plugin_dir/e300.dll"
no_source_paths() { ! grep -rl -- "$source_tree" "$prefix"; }
check "no file names the source or build tree" no_source_paths
# Unstripped, the debug information names the sources, but nothing names the build tree.
no_build_paths() {
  DESTDIR="$work/unstripped" cmake --install build/default --prefix /usr >/dev/null &&
    ! grep -rl -- "$source_tree/build" "$work/unstripped"
}
check "an unstripped install names no build-tree path" no_build_paths

# A small card: three of the sample pictures under names of their own.
card="$work/card"
"$plugin_dir/modules/simcam/simcam_make_card" "$work/sample" >/dev/null
mkdir -p "$card"
cp "$work/sample/DSC_0001.JPG" "$card/beach.jpg"
cp "$work/sample/DSC_0002.JPG" "$card/harbour.jpg"
cp "$work/sample/DSC_0003.JPG" "$card/market.jpg"
printf '%s\n' beach.jpg harbour.jpg market.jpg >"$work/card-names"
ls "$work/sample" | sort >"$work/sample-names"

# --- The example host, built from the moved tree only ---
cp -r examples/minimal_host "$work/host-source"
check "minimal_host builds with find_package(CameraPlugin)" \
  bash -c "cmake -S '$work/host-source' -B '$work/host-cmake' -DCMAKE_PREFIX_PATH='$prefix' \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null && cmake --build '$work/host-cmake' >/dev/null"
check "find_package's minimal_host lists the card through the installed plug-in" \
  env SIMCAM_CARD="$card" bash -c "$(declare -f same_names names_listed); \
    same_names '$work/card-names' '$work/host-cmake/minimal_host' '' '$simcam'"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
check "minimal_host builds with pkg-config" bash -c "c++ -std=c++17 \$(pkg-config --cflags camera-plugin) \
  -DCAMERA_PLUGIN_PATH='\"'\$(pkg-config --variable=plugin camera-plugin)'\"' \
  '$work/host-source/minimal_host.cpp' -ldl -o '$work/minimal_host_pc'"
check "pkg-config's minimal_host lists the card" \
  env SIMCAM_CARD="$card" bash -c "$(declare -f same_names names_listed); \
    same_names '$work/card-names' '$work/minimal_host_pc' '' \"\$(pkg-config --variable=simulatedcamera camera-plugin)\""
unset PKG_CONFIG_PATH

# --- The moved camhost ---
check "camhost --version" test "$("$prefix/bin/camhost" --version)" = "camhost $version"
check "camhost --camera <moved simulated camera> lists the card" \
  same_names "$work/card-names" "$prefix/bin/camhost" --camera "$simcam" --card "$card" list
check "camhost --camera sim serves the sample card, made in XDG_CACHE_HOME" \
  env XDG_CACHE_HOME="$work/cache" bash -c "$(declare -f same_names names_listed); \
    same_names '$work/sample-names' '$prefix/bin/camhost' --camera sim list && \
    test -d '$work/cache/camhost/sample-card' -a ! -e '$prefix/bin/sample-card'"
check "without XDG_CACHE_HOME the sample card goes to ~/.cache" \
  env -u XDG_CACHE_HOME HOME="$work/home" bash -c "'$prefix/bin/camhost' --camera sim list >/dev/null && \
    test -d '$work/home/.cache/camhost/sample-card'"

# The installed camhost's own choice: the real camera through libgphoto2, the simulated one only
# for a card.
# list_names_camera EXPECTED-NAMES CAMERA COMMAND...: the listing shows those names on that camera.
list_names_camera() {
  local expected="$1" camera="$2"
  shift 2
  local listing
  listing="$("$@")" || { echo "$listing"; return 1; }
  diff <(printf '%s\n' "$listing" | names_listed) "$expected" || { echo "$listing"; return 1; }
  grep -q "^[0-9]* pictures on $camera" <<<"$listing" || { echo "$listing"; return 1; }
}
check "camhost with no module named opens libgphoto2's first camera: the folder driver's card" \
  env CAMERA_GPHOTO2_MODEL="Directory Browse" CAMERA_GPHOTO2_PORT="disk:$card" \
  bash -c "$(declare -f list_names_camera names_listed); \
    list_names_camera '$work/card-names' 'Directory Browse\$' '$prefix/bin/camhost' list"
no_camera_advice() {
  local out err code=0
  out="$("$prefix/bin/camhost" list 2>"$work/no-camera.err")" || code=$?
  err="$(cat "$work/no-camera.err")"
  [ "$code" = 1 ] && [ -z "$out" ] || { echo "exit $code, out: $out, err: $err"; return 1; }
  for advice in "camhost: no camera found" cable PTP '"PC connection"' gvfs-gphoto2-volume-monitor \
    kamera "gio mount -s gphoto2" "systemctl --user stop gvfs-gphoto2-volume-monitor"; do
    grep -qF -- "$advice" <<<"$err" || { echo "no \"$advice\" in: $err"; return 1; }
  done
}
check "with no camera on the machine camhost says no camera found and what to check (exit 1)" \
  no_camera_advice
check "camhost --card serves the card on the simulated camera" \
  list_names_camera "$work/card-names" "Simulated camera, card " "$prefix/bin/camhost" --card "$card" list
check "SIMCAM_CARD serves the card on the simulated camera" \
  env SIMCAM_CARD="$card" bash -c "$(declare -f list_names_camera names_listed); \
    list_names_camera '$work/card-names' 'Simulated camera, card ' '$prefix/bin/camhost' list"

# --- Unattended import: the udev rule and the user units, installed where camhost is ---
units_prefix="$work/units-prefix"
check "install for the units' check, in place" \
  cmake --install build/default --prefix "$units_prefix"
# verify_units ROOT: systemd-analyze verify of the user units under ROOT/lib/systemd/user by
# path, with the tree's man page; any word from it (an unknown key, a missing program) fails.
verify_units() {
  local root="$1" report
  mkdir -p "$work/runtime" && chmod 0700 "$work/runtime"
  report="$(MANPATH="$root/share/man" XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user verify \
    "$root/lib/systemd/user/camhost-import.service" "$root/lib/systemd/user/camhost-camera.target" 2>&1)" ||
    { echo "$report"; return 1; }
  [ -z "$report" ] || { echo "$report"; return 1; }
}
check "systemd-analyze verify passes on the installed user units" verify_units "$units_prefix"
check "the service runs the installed camhost's import --watch" \
  grep -qx "ExecStart=$units_prefix/bin/camhost import --watch" \
  "$units_prefix/lib/systemd/user/camhost-import.service"
# rule_wants ROOT: the udev rule matches still-image cameras and libgphoto2's, and tags them for
# systemd with the target the service is wanted by.
rule_wants() {
  local rule="$1/lib/udev/rules.d/70-camhost-import.rules"
  grep -q 'ENV{ID_USB_INTERFACES}=="\*:060101:\*"' "$rule" && grep -q 'ENV{ID_GPHOTO2}=="1"' "$rule" &&
    grep -q 'TAG+="systemd", ENV{SYSTEMD_USER_WANTS}+="camhost-camera.target"' "$rule" &&
    test -f "$1/lib/systemd/user/camhost-camera.target" &&
    grep -qx "WantedBy=camhost-camera.target" "$1/lib/systemd/user/camhost-import.service"
}
check "the udev rule starts the target the service is wanted by" rule_wants "$units_prefix"

# --- The packages ---
check "scripts/package.sh builds both packages" bash scripts/package.sh
deb="$(ls build/packages/camera-plugin_"$version"_*.deb 2>/dev/null | head -1)"
zip="build/packages/camera-plugin-$version-win32.zip"
lintian_clean() {
  local report
  report="$(lintian "$deb" 2>&1)"
  echo "$report"
  ! grep -q '^E: ' <<<"$report"
}
check "lintian reports no errors on the .deb" lintian_clean
check "the .deb depends on libgphoto2 (shlibdeps)" \
  bash -c "dpkg-deb -f '$deb' Depends | grep -q libgphoto2"
check "the .deb unpacks" dpkg-deb -x "$deb" "$work/deb"
check "the .deb has every part, and the change log" \
  bash -c "$(declare -f layout); layout '$work/deb/usr' && \
    test -f '$work/deb/usr/share/doc/camera-plugin/changelog.gz' -a -L '$work/deb/usr/lib/camera-plugin/e300.dll'"
# The .deb's service names /usr/bin/camhost: verified with the package's /usr laid over this
# machine's in a mount namespace of its own, as root.
deb_units() {
  if [ "$(id -u)" != 0 ]; then
    echo "skipped: needs root for the mount namespace"
    return 0
  fi
  rule_wants "$work/deb/usr" &&
    grep -qx "ExecStart=/usr/bin/camhost import --watch" \
      "$work/deb/usr/lib/systemd/user/camhost-import.service" &&
    unshare --mount --propagation private bash -c "$(declare -f verify_units); work='$work'; \
      mount -t overlay camhost-deb -o lowerdir='$work/deb/usr':/usr /usr && verify_units /usr"
}
check "the .deb's udev rule and user units are in place and systemd-analyze verify passes" deb_units
check "the unpacked .deb's camhost lists the card" \
  same_names "$work/card-names" "$work/deb/usr/bin/camhost" --card "$card" list
check "the unpacked .deb's camhost finds its simulated camera by name" \
  same_names "$work/card-names" "$work/deb/usr/bin/camhost" --camera sim --card "$card" list

zip_contents() {
  local listing
  listing="$(cmake -E tar tf "$zip")" || return 1
  for entry in bin/camhost.exe bin/camera_plugin.dll bin/camera_plugin_code.dll bin/e300.dll \
    bin/simcam_make_card.exe bin/libgcc_s_dw2-1.dll README.txt LICENSE.txt include/*.h; do
    entry="${entry/#include\//include/camera-plugin/}"
    grep -qx "camera-plugin-$version-win32/$entry" <<<"$listing" || { echo "missing: $entry"; return 1; }
  done
}
check "the ZIP holds camhost, the plug-in, the simulated camera and its card maker, the unwinder, \
headers, README" \
  zip_contents
mkdir -p "$work/zip" && (cd "$work/zip" && cmake -E tar xf "$source_tree/$zip")
windows_bin="$work/zip/camera-plugin-$version-win32/bin"
version_resources() {
  for binary in camhost.exe camera_plugin.dll camera_plugin_code.dll e300.dll; do
    strings -e l "$windows_bin/$binary" | grep -A1 -x ProductVersion | grep -qx "$version" ||
      { echo "$binary has no version resource $version"; return 1; }
  done
}
check "each Windows binary carries a version resource" version_resources
make_prefix() { wineboot -i >/dev/null 2>&1 && wineserver -w; }
check "a private Wine prefix" make_prefix
windows_card="Z:$(tr / '\\' <<<"$card")"
check "the ZIP's camhost.exe lists the card under Wine" \
  same_names "$work/card-names" wine "$windows_bin/camhost.exe" --card "$windows_card" list
# With no card named, the installed camhost.exe makes the sample card (Windows' own JPEG encoder)
# in the user's local application data, then serves it.
windows_sample_card() {
  same_names "$work/sample-names" wine "$windows_bin/camhost.exe" list &&
    find "$WINEPREFIX/drive_c/users" -path '*/camhost/sample-card/DCIM/100SIMCM/DSC_0012.JPG' |
    grep -q .
}
check "the ZIP's camhost.exe makes and lists the sample card with no --card" windows_sample_card

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
