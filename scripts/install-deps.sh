#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when missing.
set -euo pipefail
# The Debian package is built with debhelper (build-essential and dpkg-dev
# for dpkg-buildpackage) and tried with systemd's sysusers, tmpfiles and
# unit verifier, none of which needs a running systemd, and logrotate.
packages=(cmake ninja-build g++ clang clang-tidy ccache libgtest-dev libgmock-dev libbenchmark-dev tmux groff-base
          build-essential dpkg-dev debhelper systemd logrotate)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
