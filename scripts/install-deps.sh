#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need (or the
# packages named as arguments), when some of them are missing (through sudo when not root).
set -euo pipefail
packages=(build-essential cmake libgtest-dev libgmock-dev libbenchmark-dev
          libode-dev qtbase5-dev libqt5opengl5-dev freeglut3-dev libglu1-mesa-dev
          libjpeg-dev xvfb xauth xdotool x11-utils ffmpeg python3 python3-matplotlib python3-numpy parallel
          pybind11-dev python3-dev python3-pytest
          python3-venv python3-setuptools python3-wheel python3-pip python3-sklearn python3-pandas python3-yaml
          liburdfdom-dev libassimp-dev libtinyxml2-dev liborocos-kdl-dev libkdl-parser-dev)
# Packages named as arguments replace the list (the fuzzing build installs its own).
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
