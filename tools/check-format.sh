#!/usr/bin/env bash
# Fails when a C++ source or header of the tree differs from what the tree's .clang-format makes
# of it; lists the files. Run with --fix to format them in place.
# The formatting is pinned to clang-format 14 (Debian 12's, which tools/setup.sh installs): other
# versions format some constructs differently, so no other clang-format is taken in its place.
# The files go to clang-format in batches, as many at once as there are cores, so the whole tree
# is checked in seconds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
tool="$(command -v clang-format-14 || true)"
if [ -z "$tool" ]; then
  echo "check-format: clang-format 14 (clang-format-14) is not installed; tools/setup.sh installs it" >&2
  exit 2
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find app bench framework photo platform textengine tests -name '*.cpp' -o -name '*.h' | sort)
fi
jobs="$(nproc 2>/dev/null || echo 2)"
if [ "${1:-}" = --fix ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 40 -P "$jobs" "$tool" -i
  exit 0
fi
# Each file clang-format would change is named in its "code should be clang-formatted" lines; any
# other failure (a file it can't read) is shown as it is.
status=0
report="$(printf '%s\0' "${files[@]}" | xargs -0 -r -n 40 -P "$jobs" "$tool" --dry-run --Werror 2>&1 >/dev/null)" ||
  status=$?
mapfile -t off < <(sed -n 's/^\(.*\):[0-9][0-9]*:[0-9][0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" |
  sort -u)
if ((${#off[@]})); then
  echo "These files are not formatted as .clang-format says (bash tools/check-format.sh --fix):" >&2
  printf '  %s\n' "${off[@]}" >&2
  exit 1
fi
if ((status)); then
  echo "check-format: clang-format failed:" >&2
  echo "$report" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
