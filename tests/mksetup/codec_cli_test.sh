#!/usr/bin/env bash
# mksetup compress / expand: round trips, exit statuses and messages, and memory use
# that does not grow with the file.
set -u
mksetup="$(realpath "${1:?usage: codec_cli_test.sh PATH-TO-MKSETUP}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect STATUS PATTERN COMMAND...: the exit status, and a pattern that standard
# error must match (empty: anything).
expect() {
  local status="$1" pattern="$2"
  shift 2
  "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" = "$status" ] || fail "$* exited $got, expected $status: $(cat err.txt)"
  if [ -n "$pattern" ] && ! grep -qE "$pattern" err.txt; then
    fail "$*: message '$(cat err.txt)' does not match '$pattern'"
  fi
}

# A byte at an offset, rewritten in place.
poke() { printf "\\x$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# Round trips: empty, one byte, text, and data of several blocks.
: >empty
printf 'A' >one
seq 1 40000 >text
head -c 300000 /dev/urandom >random
for f in empty one text random; do
  expect 0 "" "$mksetup" compress "$f" "$f.rc"
  expect 0 "" "$mksetup" expand "$f.rc" "$f.out"
  cmp -s "$f" "$f.out" || fail "$f did not survive the round trip"
done
[ "$(od -An -tx1 one.rc | tr -d ' \n')" = "5243a6680a000100000052430b6a0800e680" ] ||
  fail "the stream of one byte is not the known one"

# Usage.
expect 2 "usage" "$mksetup" compress
expect 2 "usage" "$mksetup" expand text.rc
expect 2 "usage" "$mksetup" expand text.rc a b
expect 2 "same file" "$mksetup" compress text text

# Bad input: a missing file, damaged blocks, a cut stream.
expect 1 "cannot open" "$mksetup" expand missing.rc x.out
cp random.rc bad-magic.rc && poke bad-magic.rc 10251 58
expect 1 "block 2 at offset 10250: .*\"RC\"" "$mksetup" expand bad-magic.rc x.out
cp random.rc bad-sum.rc && poke bad-sum.rc 30000 00
# A failed run leaves the output as it was (the bytes before the damage go nowhere)
# and no partial file.
printf 'keep me\n' >keep.txt
expect 1 "block 3 at offset 20490: .*checksum.*stored 0x" "$mksetup" expand bad-sum.rc keep.txt
[ "$(cat keep.txt)" = "keep me" ] || fail "a damaged stream destroyed the output it was to replace"
[ ! -e keep.txt.part ] || fail "a damaged stream left keep.txt.part"
head -c 15000 random.rc >cut.rc
expect 1 "block 2 .*ends inside the block" "$mksetup" expand cut.rc x.out
head -c 10250 random.rc >cut-at-block.rc
expect 1 "block 2 .*where a block should start" "$mksetup" expand cut-at-block.rc x.out
cp text.rc bad-size.rc && poke bad-size.rc 6 ff
expect 1 "size block 0 at offset 0: .*checksum" "$mksetup" expand bad-size.rc x.out
expect 1 "" "$mksetup" expand text x.out

# A full disk: the output is refused, not reported as written.
if [ -w /dev/full ]; then
  expect 1 "/dev/full: could not write the whole stream" "$mksetup" compress random /dev/full
  expect 1 "/dev/full: could not write the whole output" "$mksetup" expand random.rc /dev/full
fi

# The file size limit reached half-way: the same for expand and compress, and the
# message says why.
for run in "expand random.rc" "compress random"; do
  (ulimit -f 64; exec "$mksetup" $run keep.txt) >out.txt 2>err.txt
  got=$?
  [ "$got" = 1 ] && grep -q "file size limit" err.txt || fail "$run: exit $got at the file size limit: $(cat err.txt)"
  [ "$(cat keep.txt)" = "keep me" ] || fail "$run: the file size limit destroyed the output"
  [ ! -e keep.txt.part ] || fail "$run: the file size limit left keep.txt.part"
done
expect 2 "OUT is empty" "$mksetup" expand random.rc ""

# Memory does not grow with the file: the peak of a run over 40 MB is that of a run
# over 1 MB, give or take a little. (Skipped where GNU time is missing.)
if [ -x /usr/bin/time ]; then
  peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
  head -c 1000000 /dev/zero | tr '\0' 'x' >small
  for i in $(seq 1 40); do cat small; done >large
  small_c=$(peak "$mksetup" compress small small.rc)
  large_c=$(peak "$mksetup" compress large large.rc)
  small_e=$(peak "$mksetup" expand small.rc small.out)
  large_e=$(peak "$mksetup" expand large.rc large.out)
  cmp -s large large.out || fail "the 40 MB file did not survive the round trip"
  [ $((large_c - small_c)) -lt 2048 ] || fail "compress peak grew from ${small_c} KB to ${large_c} KB"
  [ $((large_e - small_e)) -lt 2048 ] || fail "expand peak grew from ${small_e} KB to ${large_e} KB"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "mksetup codec command line: all passed"
