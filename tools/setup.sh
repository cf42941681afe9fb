#!/usr/bin/env bash
# Sets up a Debian 12 machine for Zarvo Photo and then either starts the program or runs
# every test. Run as root (or with sudo available):
#   bash tools/setup.sh run     install what is missing, build, start the program
#   bash tools/setup.sh test    install what is missing, build, run every test
set -euo pipefail

mode="${1:-}"
case "$mode" in run|test) ;; *) echo "usage: bash tools/setup.sh run|test" >&2; exit 2 ;; esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

# pulseaudio: the speech test plays the desktop's voice into a sound server of its own with a
# null output (machines without a sound card have none otherwise); pulseaudio-utils: it records
# that output (parec) to hear that the voice sounds.
packages=(build-essential cmake ninja-build pkg-config ccache python3
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-speech-dev qt6-speech-flite-plugin
  qt6-declarative-dev libexiv2-dev libheif-dev librsvg2-dev libexpat1-dev libsodium-dev libxxhash-dev zlib1g-dev
  qt6-svg-dev libgtest-dev libgmock-dev fonts-dejavu-core fontconfig
  clang-format-14 imagemagick appstream libvips-tools poppler-utils unrtf findimagedupes xdg-utils libimage-exiftool-perl
  pulseaudio pulseaudio-utils adwaita-qt6 xvfb libxtst-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A shared cache serves every clone of the project (CI clones afresh each run).
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# The tree keeps one format (.clang-format): a test run checks it first, in seconds.
if [ "$mode" = test ]; then
  bash "$root/tools/check-format.sh"
fi

build="${ZV_BUILD_DIR:-$root/build}"
# CI fails on any compiler warning; a build by hand only reports them.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_WERROR="$werror"
cmake --build "$build" --parallel "$(nproc)"

if [ "$mode" = run ]; then
  exec "$build/app/zvphoto" "${@:2}"
fi

# A unity batch hides a source that forgets an include when another source of its batch makes up
# for it: each source is also compiled alone, as the build without batches does. Through ccache, an
# unchanged source costs a cache lookup on the next run.
python3 "$root/tools/check-self-contained.py" "$build" --sources --cache -j "$(nproc)"

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# Tests write only inside their own temporary folders: a run that changes the checkout (a file
# written into the working folder, a fixture rewritten, a change staged) fails. Changes made
# before the run don't count, so a developer's uncommitted work, staged or not, is no failure.
# The tests' temporary folders are made in a folder of this run's own (TMPDIR), which must be
# empty again at the end: whatever a test leaves there fails the run as well.
tests_tmp="$(mktemp -d)"
trap 'rm -rf "$tests_tmp"' EXIT
checkout_state() { bash "$root/tools/checkout-state.sh" "$root" "$tests_tmp"; }
before="$(checkout_state)"
TMPDIR="$tests_tmp" ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
after="$(checkout_state)"
if [ "$before" != "$after" ]; then
  echo "The test run changed the checkout or left files in the tests' temporary folder:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
