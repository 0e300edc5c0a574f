#!/bin/sh
# Installs the Debian packages tumbler needs that are not installed yet.
#   install-deps.sh run    what building and running the sandbox needs
#   install-deps.sh test   that, plus everything the tests and benchmarks need
set -eu

RUN_PACKAGES="cmake make g++ pkg-config freeglut3-dev libgl1-mesa-dev libglu1-mesa-dev libx11-dev libxi-dev libpng-dev libosmesa6-dev libimgui-dev nlohmann-json3-dev"
TEST_PACKAGES="$RUN_PACKAGES libgtest-dev libbenchmark-dev libbullet-dev libmpfr-dev clang libclang-rt-dev \
xvfb xserver-xorg-core xserver-xorg-video-dummy xdotool x11-utils ffmpeg"

case "${1:-test}" in
  run) wanted=$RUN_PACKAGES ;;
  test) wanted=$TEST_PACKAGES ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $package" ;;
  esac
done

[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
  apt_get="apt-get"
else
  apt_get="sudo apt-get"
fi
$apt_get update -qq
DEBIAN_FRONTEND=noninteractive $apt_get install -y -qq --no-install-recommends $missing
