#!/usr/bin/env bash
# Prints what a test run may not change in a checkout: the whole status (staged and unstaged
# changes and untracked files) and a digest of every change against the last commit, staged
# changes included, and of the untracked files' contents. Two runs print the same text only when
# the checkout is the same. Prints nothing outside a git checkout.
#   bash tools/checkout-state.sh [CHECKOUT]
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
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
