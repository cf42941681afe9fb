#!/bin/sh
# crash-test.sh ZV_CRASH_SAVE [KILLS] [PHOTOS]
# Saves a large library again and again and kills the saving process with SIGKILL at random
# moments. After every kill the library must open with all its photos, each in its folder with
# its caption and file, and with the generation saved last or the one that was being saved.
# Each run of the loop first opens the library, which takes a while for a large one: the
# random delay starts only once the loop prints its first "saving" line, and a kill counts as
# inside a save when the loop's last line is "saving N". The test fails when fewer than half
# of the kills landed inside a save, since it would then prove little about saving.
# ZV_CRASH_NO_LINKS=1 makes the saves take the path of file systems without hard links.
# ZV_CRASH_MAX_DELAY sets the longest delay in seconds after the first "saving" line (1.5).
set -u
BIN=${1:?usage: crash-test.sh path/to/zv-crash-save [kills] [photos]}
KILLS=${2:-200}
PHOTOS=${3:-50000}
MAX_DELAY=${ZV_CRASH_MAX_DELAY:-1.5}
WORK=$(mktemp -d)
PKG="$WORK/Crash.ZVphoto"
trap 'rm -rf "$WORK"' EXIT

"$BIN" generate "$PKG" "$PHOTOS" >/dev/null || { echo "generate failed"; exit 2; }
survived=0
failed=0
inside=0
previous=0
i=0
while [ "$i" -lt "$KILLS" ]; do
  i=$((i + 1))
  : >"$WORK/loop.out"
  "$BIN" loop "$PKG" >"$WORK/loop.out" 2>/dev/null &
  pid=$!
  # Wait for the first save to begin (or the loop to end early, which the check then reports).
  while kill -0 "$pid" 2>/dev/null && ! grep -q '^saving ' "$WORK/loop.out"; do sleep 0.01; done
  sleep "$(awk -v s="$(od -An -N2 -tu2 /dev/urandom)" -v m="$MAX_DELAY" 'BEGIN { printf "%.3f", (s % 65536) / 65536 * m }')"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  lastline=$(tail -n 1 "$WORK/loop.out")
  case "$lastline" in "saving "*) inside=$((inside + 1)) ;; esac
  last=$(grep '^saved ' "$WORK/loop.out" | tail -n 1 | cut -d' ' -f2)
  pending=$(grep '^saving ' "$WORK/loop.out" | tail -n 1 | cut -d' ' -f2)
  result=$("$BIN" check "$PKG" "$PHOTOS" 2>>"$WORK/alerts.log")
  status=$?
  generation=$(echo "$result" | cut -d' ' -f2)
  # Acceptable: the generation saved last, the one being saved, or (no save finished) the one
  # the library had before this run.
  if [ "$status" -eq 0 ] && { [ "$generation" = "${last:-x}" ] || [ "$generation" = "${pending:-x}" ] ||
       { [ -z "$last" ] && [ "$generation" = "$previous" ]; }; }; then
    survived=$((survived + 1))
  else
    failed=$((failed + 1))
    echo "kill $i: saved ${last:-none}, saving ${pending:-none}, opened: $result"
  fi
  previous=$generation
done
backups=$(grep -c 'previous catalogue' "$WORK/alerts.log" 2>/dev/null || true)
echo "kills: $KILLS inside-save: $inside survived: $survived failed: $failed opened-from-backup: ${backups:-0}"
if [ $((inside * 2)) -lt "$KILLS" ]; then
  echo "too few kills inside a save: $inside of $KILLS"
  exit 1
fi
[ "$failed" -eq 0 ]
