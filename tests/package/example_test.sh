#!/usr/bin/env bash
# The CMake package at work, as a publisher uses it: the example project
# (examples/hello) copied to a folder outside the source tree whose path holds a
# blank, cross-compiled and packed by add_windows_installer() with Ninja and with
# make; the installer verified and listed as JSON; and built again exactly when a
# file it is made of changes, the manifest included.
#
#   example_test.sh SOURCE_DIR [BUILD_TREE]
#
# With BUILD_TREE, that tree is installed into a temporary prefix first (exit 77,
# skipped, when it has no setup program to install or there is no mingw-w64);
# without, setupkit as installed on the system (the Debian package) is used.
set -u
source_dir="$(realpath "${1:?usage: example_test.sh SOURCE_DIR [BUILD_TREE]}")"
build_tree="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! command -v i686-w64-mingw32-g++ >/dev/null; then
  echo "skipped: no i686-w64-mingw32-g++ (scripts/setup installs it)"
  exit 77
fi
prefix_args=()
mksetup=mksetup
if [ -n "$build_tree" ]; then
  if [ ! -f "$(sed -n 's/^SETUP_STUB:FILEPATH=//p' "$build_tree/CMakeCache.txt")" ]; then
    echo "skipped: the setup program is not built (cmake --build --preset win32)"
    exit 77
  fi
  cmake --install "$build_tree" --prefix "$work/prefix" >/dev/null || exit 1
  prefix_args=(-DCMAKE_PREFIX_PATH="$work/prefix")
  mksetup="$work/prefix/bin/mksetup"
fi

project="$work/my product"
cp -r "$source_dir/examples/hello" "$project"

# mtime PATH: the modification time to the nanosecond.
mtime() { stat -c %y "$1"; }

# build GENERATOR FOLDER: configures and builds the example quietly.
build() {
  local out
  if ! out=$(cmake -S "$project" -B "$2" -G "$1" -DCMAKE_TOOLCHAIN_FILE=toolchain-i686-mingw.cmake \
                   "${prefix_args[@]}" 2>&1 && cmake --build "$2" 2>&1); then
    fail "$1 build: $out"
    return 1
  fi
}

# rebuilt WHAT GENERATOR FOLDER EXPECTED: builds again after WHAT and checks that
# the installer was (yes) or was not (no) written again.
rebuilt() {
  local installer="$3/Hello-Setup.exe" before after
  before=$(mtime "$installer")
  build "$2" "$3" || return
  after=$(mtime "$installer")
  if [ "$4" = yes ] && [ "$before" = "$after" ]; then fail "$2: $1: the installer was not built again"; fi
  if [ "$4" = no ] && [ "$before" != "$after" ]; then fail "$2: $1: the installer was built again"; fi
}

round=0
for generator in Ninja "Unix Makefiles"; do
  tree="$work/build ${generator// /-}"
  build "$generator" "$tree" || continue
  installer="$tree/Hello-Setup.exe"
  "$mksetup" verify "$installer" >/dev/null || fail "$generator: mksetup verify refuses $installer"
  "$mksetup" list --json "$installer" | python3 -c '
import json, sys
d = json.load(sys.stdin)
names = [f["name"] for f in d["record"]["files"]]
assert d["record"]["productName"] == "Hello" and names == ["uninst.exe", "Hello.exe", "readme.txt"], d["record"]
assert d["problems"] == [], d["problems"]
' || fail "$generator: mksetup list --json does not show the Hello product"

  rebuilt "nothing changed" "$generator" "$tree" no
  echo "A line added for $generator." >>"$project/readme.txt"
  rebuilt "readme.txt changed" "$generator" "$tree" yes
  rm -rf "$work/out"
  "$mksetup" extract "$installer" -o "$work/out" >/dev/null
  cmp -s "$work/out/readme.txt" "$project/readme.txt" || fail "$generator: the installer holds an old readme.txt"
  touch "$project/hello.cpp"
  rebuilt "hello.cpp touched" "$generator" "$tree" yes
  sed -i "s/^Version=.*/Version=2.$((++round))/" "$project/hello.ini"
  rebuilt "hello.ini changed" "$generator" "$tree" yes
  [ "$("$mksetup" list --json "$installer" | python3 -c 'import json, sys; print(json.load(sys.stdin)["record"]["productVersion"])')" = "2.$round" ] ||
    fail "$generator: the installer does not carry the manifest's new version"
  rebuilt "nothing changed since" "$generator" "$tree" no
done

[ $failures -eq 0 ] && echo "example project: built, listed and rebuilt as expected"
exit $((failures > 0))
