#!/usr/bin/env bash
# The expansion speed of an earlier revision against the working tree's, in one run on
# the same machine and data:
#   1. the codec benchmark's expand figures (CPU time per 10 MB run; zlib's inflate
#      beside them), old and new benchmark programs run in turn;
#   2. whole processes: `mksetup expand` old and new against `gzip -d`, in turn, on
#      the benchmark's two corpora and on any files given (say, a program binary).
# Every figure is the median of ROUNDS; the machine may be shared and noisy.
#
#   bench/compare_expand.sh [OLD_REVISION [ROUNDS [FILE...]]]
#
# OLD_REVISION defaults to e61ae48, the last one before the decoder's 8-bit table over
# every node; it is built from `git archive` in build/bench-old/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
old_rev="${1:-e61ae48}"
rounds="${2:-7}"
shift $(( $# < 2 ? $# : 2 ))

cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target codec_bench mksetup >/dev/null
new_bench=build/bench/bench/codec_bench
new_mksetup=build/bench/tools/mksetup/mksetup

work=build/bench-old
rm -rf "$work/src" "$work/data"
mkdir -p "$work/src" "$work/data"
git archive "$old_rev" | tar -x -C "$work/src"
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSETUP_BENCH=ON \
  -DSETUP_TESTS=OFF >/dev/null
cmake --build "$work/build" -j2 --target codec_bench mksetup >/dev/null
old_bench=$work/build/bench/codec_bench
old_mksetup=$work/build/tools/mksetup/mksetup

data=$work/data
"$new_bench" --write-corpora="$data"
for f in "$@"; do cp "$f" "$data/$(basename "$f").raw"; done
for raw in "$data"/*.raw; do
  "$new_mksetup" compress "$raw" "${raw%.raw}.rc" >/dev/null
  gzip -6 -c "$raw" >"${raw%.raw}.gz"
  "$old_mksetup" expand "${raw%.raw}.rc" "$data/check" >/dev/null
  cmp -s "$raw" "$data/check" || { echo "old expand differs on $raw" >&2; exit 1; }
  "$new_mksetup" expand "${raw%.raw}.rc" "$data/check" >/dev/null
  cmp -s "$raw" "$data/check" || { echo "new expand differs on $raw" >&2; exit 1; }
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# 1. The benchmark: CPU milliseconds per run, from its CSV output.
samples=$work/samples
rm -rf "$samples"
mkdir -p "$samples"
for ((i = 0; i < rounds; ++i)); do
  for who in old new; do
    bench_var=${who}_bench
    "${!bench_var}" --benchmark_filter='Expand|Inflate' --benchmark_min_time=0.5 \
      --benchmark_out="$samples/out.csv" --benchmark_out_format=csv >/dev/null 2>&1
    awk -F, -v dir="$samples" -v who="$who" '/^"/ {
      gsub(/"/, "", $1); split($1, n, "/"); print $4 >> (dir "/" who "-" n[1] "-" n[2]) }' \
      "$samples/out.csv"
  done
done
echo "codec benchmark: CPU ms per run of 10 MB, median of $rounds, old and new in turn"
printf '%-8s %12s %12s %9s %14s %10s\n' data "old expand" "new expand" speed-up "zlib inflate" "new/zlib"
for d in text binary; do
  o=$(median <"$samples/old-CodecExpand-$d")
  n=$(median <"$samples/new-CodecExpand-$d")
  z=$(cat "$samples"/*-ZlibInflate-"$d" | median)
  awk -v d="$d" -v o="$o" -v n="$n" -v z="$z" \
    'BEGIN {printf "%-8s %12.1f %12.1f %8.2fx %14.1f %9.2fx\n", d, o, n, o / n, z, n / z}'
done

# 2. Whole processes: user + system CPU seconds, the three commands in turn.
TIMEFORMAT='%3U %3S'
cpu() { { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}'; }
echo
echo "whole process: CPU s (user + system), median of $rounds, the three in turn"
printf '%-14s %8s %8s %8s %9s %9s %9s\n' file "old" "new" "gzip -d" "old/new" "old/gzip" "new/gzip"
for rc in "$data"/*.rc; do
  name=$(basename "${rc%.rc}")
  gz=${rc%.rc}.gz
  for ((i = 0; i < rounds; ++i)); do
    cpu "$old_mksetup" expand "$rc" "$data/out" >>"$samples/wp-old-$name"
    cpu "$new_mksetup" expand "$rc" "$data/out" >>"$samples/wp-new-$name"
    cpu sh -c "gzip -dc '$gz' >'$data/out'" >>"$samples/wp-gzip-$name"
  done
  o=$(median <"$samples/wp-old-$name")
  n=$(median <"$samples/wp-new-$name")
  g=$(median <"$samples/wp-gzip-$name")
  awk -v f="$name" -v o="$o" -v n="$n" -v g="$g" \
    'BEGIN {printf "%-14s %8.3f %8.3f %8.3f %8.2fx %8.2fx %8.2fx\n", f, o, n, g, o / n, o / g, n / g}'
done
rm -f "$data/out" "$data/check"
