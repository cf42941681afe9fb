#!/usr/bin/env bash
# Prints what a test run may not change in a checkout: the whole status (staged and unstaged
# changes and untracked files) and a digest of every change against the last commit, staged
# changes included, and of the untracked files' contents. Two runs print the same text only when
# the checkout is the same. Prints nothing about the checkout outside a git checkout.
# Given the folder the tests take as the temporary folder (their TMPDIR), also lists what is left
# in it: each test program and each test's home is made there and removed by the test, so a name
# listed after a run is something a test left behind (bytes that are no text shown as ^ and M-).
#   bash tools/checkout-state.sh [CHECKOUT [TESTS_TEMPORARY_FOLDER]]
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
tests_tmp="${2:-}"
if [ -n "$tests_tmp" ]; then
  echo "Left in the tests' temporary folder $tests_tmp:"
  (cd "$tests_tmp" && find . -mindepth 1 | LC_ALL=C sort | cat -v)
fi
git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 || exit 0
git -C "$root" status --porcelain=v1 --untracked-files=all
# Against the last commit, so a staged change counts as much as an unstaged one; a checkout
# without a commit yet compares the index with the empty tree.
if git -C "$root" rev-parse --verify -q HEAD >/dev/null; then
  git -C "$root" diff HEAD --binary | sha1sum
else
  git -C "$root" diff --cached --binary | sha1sum
  git -C "$root" diff --binary | sha1sum
fi
(cd "$root" && git ls-files -z --others --exclude-standard | xargs -0 -r sha1sum --) | sha1sum
