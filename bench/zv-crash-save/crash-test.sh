#!/bin/sh
# crash-test.sh ZV_CRASH_SAVE [KILLS] [PHOTOS]
# Saves a large library again and again and kills the saving process with SIGKILL at random
# moments. After every kill the library must open with all its photos and with the generation
# saved last or the one that was being saved. Prints the number of kills survived.
# ZV_CRASH_NO_LINKS=1 makes the saves take the path of file systems without hard links.
set -u
BIN=${1:?usage: crash-test.sh path/to/zv-crash-save [kills] [photos]}
KILLS=${2:-200}
PHOTOS=${3:-50000}
WORK=$(mktemp -d)
PKG="$WORK/Crash.ZVphoto"
trap 'rm -rf "$WORK"' EXIT

"$BIN" generate "$PKG" "$PHOTOS" >/dev/null || { echo "generate failed"; exit 2; }
survived=0
failed=0
previous=0
i=0
while [ "$i" -lt "$KILLS" ]; do
  i=$((i + 1))
  "$BIN" loop "$PKG" >"$WORK/loop.out" 2>/dev/null &
  pid=$!
  # 20 ms to 1.5 s: long enough to land anywhere in a save of a large catalogue.
  sleep "$(awk -v s="$(od -An -N2 -tu2 /dev/urandom)" 'BEGIN { printf "%.3f", 0.02 + (s % 1480) / 1000 }')"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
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
echo "kills: $KILLS survived: $survived failed: $failed opened-from-backup: ${backups:-0}"
[ "$failed" -eq 0 ]
