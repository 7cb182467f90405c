#!/usr/bin/env bash
# The decoder as users run it: the Windows program's codec (i686, mingw-w64, built with
# the setup program's flags) expanding under Wine, earlier revisions against the working
# tree, in one run on the same machine and data.
#
#   bench/compare_expand_wine.sh [REVISION[,REVISION...] [ROUNDS [FILE...]]]
#
# REVISION defaults to e61ae48, the last one before the decoder's 8-bit table over every
# node; ROUNDS to 9. The data: the codec benchmark's binary and text corpora, the first
# 8 MB of /usr/bin/cmake (when there is one) and any FILE given, each compressed once by
# the working tree's mksetup (the bench preset).
#
# Every revision and the working tree get the same timing program, bench/expand_bench.cpp
# (the working tree's copy, built into each revision's win32 tree from `git archive` in
# build/bench-wine/), which expands a stream RUNS times (environment, default 5) into
# memory and times each run with QueryPerformanceCounter. Each round runs every program
# once on every file, in turn, starting with a different program each round; the first
# run of each process is a warm-up and is not counted. Before the rounds every program
# expands every file once and its output is compared with the original.
#
# Prints, per file, the median milliseconds of every program and the speed-up of the
# working tree against each revision (the ratio of the medians and, in brackets, the
# median of the ratios of the rounds, each taken under the same load); the fastest run
# of each; then the size of each tree's setupstub.exe and the load average over the
# rounds. Every run is kept in
# build/bench-wine/samples/. Wall time on a shared machine: read the load with it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
revs="${1:-e61ae48}"
rounds="${2:-9}"
shift $(( $# < 2 ? $# : 2 ))
runs="${RUNS:-5}"
[ "$runs" -ge 2 ] || { echo "RUNS must be 2 or more (the first is a warm-up)" >&2; exit 2; }

cd "$root"
work=build/bench-wine
mkdir -p "$work"

echo "== build: the working tree (win32 and bench presets)"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j2 --target expand_bench setupstub >/dev/null
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target codec_bench mksetup >/dev/null
mksetup=build/bench/tools/mksetup/mksetup
labels=(work)
programs=("$root/build/win32/bench/expand_bench.exe")
stubs=("$root/build/win32/startup/program/setupstub.exe")

# Each revision in a win32 tree of its own, with the working tree's timing program
# included; a tree is kept between runs and only rebuilt where something changed.
IFS=, read -r -a rev_list <<<"$revs"
for rev in "${rev_list[@]}"; do
  hash=$(git rev-parse --short=12 --verify "$rev^{commit}")
  dir=$work/rev-$hash
  echo "== build: $rev ($hash)"
  if [ ! -f "$dir/src/.extracted" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/src"
    git archive "$hash" | tar -x -C "$dir/src"
    printf '\nif(WIN32)\n  include(${CMAKE_CURRENT_SOURCE_DIR}/bench/expand_bench.cmake)\nendif()\n' \
      >>"$dir/src/CMakeLists.txt"
    touch "$dir/src/.extracted"
  fi
  for f in expand_bench.cpp expand_bench.cmake; do
    cmp -s bench/$f "$dir/src/bench/$f" || cp bench/$f "$dir/src/bench/$f"
  done
  cmake -S "$dir/src" -B "$dir/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/$dir/src/cmake/toolchain-i686-mingw.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSETUP_WERROR=ON -DSETUP_TESTS=OFF >/dev/null
  cmake --build "$dir/build" -j2 --target expand_bench setupstub >/dev/null
  labels+=("$rev")
  # In the tree's top folder, or in bench/ where the revision has the program itself.
  programs+=("$root/$(find "$dir/build" -name expand_bench.exe | head -n 1)")
  stubs+=("$root/$dir/build/startup/program/setupstub.exe")
done
count=${#labels[@]}

echo "== data"
data=$work/data
rm -rf "$data"
mkdir -p "$data"
build/bench/bench/codec_bench --write-corpora="$data" >/dev/null
if [ -f /usr/bin/cmake ]; then head -c 8M /usr/bin/cmake >"$data/cmake-8M.raw"; fi
for f in "$@"; do cp "$f" "$data/$(basename "$f").raw"; done
names=()
for raw in "$data"/*.raw; do
  "$mksetup" compress "$raw" "${raw%.raw}.rc" >/dev/null
  names+=("$(basename "${raw%.raw}")")
done

# A copy of the project's prepared prefix; the programs run with their working folder
# inside its drive_c.
source scripts/wine-env
ensure_wine_prefix
prefix=$(mktemp -d "${TMPDIR:-/tmp}/expand-wine.XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
cp -a "$WINEPREFIX" "$prefix/prefix"
export WINEPREFIX=$prefix/prefix
rm -f "$WINEPREFIX/.ready"
bench=$WINEPREFIX/drive_c/bench
mkdir -p "$bench"
for ((p = 0; p < count; ++p)); do cp "${programs[p]}" "$bench/expand$p.exe"; done
for n in "${names[@]}"; do cp "$data/$n.rc" "$bench/"; done
cd "$bench"

echo "== check: every program gives every file back"
for ((p = 0; p < count; ++p)); do
  for n in "${names[@]}"; do
    wine "expand$p.exe" "$n.rc" 1 check.out >/dev/null
    cmp -s check.out "$root/$data/$n.raw" ||
      { echo "${labels[p]} does not give $n back" >&2; exit 1; }
  done
done
rm -f check.out

samples=$root/$work/samples
rm -rf "$samples"
mkdir -p "$samples"
echo "== $rounds rounds of $runs runs per process (the first not counted)"
echo "load at start: $(uptime)"
for ((r = 0; r < rounds; ++r)); do
  cut -d' ' -f1 /proc/loadavg >>"$samples/load"
  for n in "${names[@]}"; do
    for ((k = 0; k < count; ++k)); do
      p=$(( (r + k) % count ))
      # Every program gave every file back above: a run that fails now lost its Wine
      # session (another user's wineserver -k, say), and is run again once.
      wine "expand$p.exe" "$n.rc" "$runs" >"$samples/out" || {
        echo "round $((r + 1)): ${labels[p]} on $n failed; once more" >&2
        wine "expand$p.exe" "$n.rc" "$runs" >"$samples/out"
      }
      awk -v r="$r" '$1 == "run" && $2 > 1 {print r, $3 / 1000}' "$samples/out" >>"$samples/$p-$n"
    done
  done
done
rm -f "$samples/out"
echo "load at end:   $(uptime)"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# The median of the counted runs of round r of program p on file n.
round_median() { awk -v r="$2" '$1 == r {print $2}' "$samples/$1-$3" | median; }

echo
echo "expand under Wine, i686 with the setup program's flags: ms per run, median of"
echo "$rounds rounds x $((runs - 1)) runs; speed-up of the working tree, in brackets the median"
echo "of the rounds' ratios"
printf '%-10s' file
for ((p = 0; p < count; ++p)); do printf ' %12s' "${labels[p]}"; done
for ((p = 1; p < count; ++p)); do printf ' %22s' "work vs ${labels[p]}"; done
echo
for n in "${names[@]}"; do
  printf '%-10s' "$n"
  med=()
  for ((p = 0; p < count; ++p)); do
    med[p]=$(awk '{print $2}' "$samples/$p-$n" | median)
    printf ' %12.1f' "${med[p]}"
  done
  for ((p = 1; p < count; ++p)); do
    rr=$(for ((r = 0; r < rounds; ++r)); do
      awk -v o="$(round_median "$p" "$r" "$n")" -v w="$(round_median 0 "$r" "$n")" \
        'BEGIN {print o / w}'
    done | median)
    awk -v o="${med[p]}" -v w="${med[0]}" -v rr="$rr" \
      'BEGIN {printf " %13.2fx (%.2fx)", o / w, rr}'
  done
  echo
done
echo
echo "the fastest run of each program (the one least held up by other work)"
for n in "${names[@]}"; do
  printf '%-10s' "$n"
  for ((p = 0; p < count; ++p)); do
    printf ' %12.1f' "$(awk '{print $2}' "$samples/$p-$n" | sort -g | head -n 1)"
  done
  echo
done
echo
echo "setupstub.exe (limit 92160 bytes):"
for ((p = 0; p < count; ++p)); do
  printf '  %-12s %8d bytes\n' "${labels[p]}" "$(stat -c %s "${stubs[p]}")"
done
echo "1-minute load average at the start of each round: $(sort -g "$samples/load" | tr '\n' ' ')"
