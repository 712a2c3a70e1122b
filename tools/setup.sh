#!/bin/sh
# Installs what building and testing need on Debian 12; silent when all is there.
# Runs as root (or through sudo when it is available), never prompts.
set -e

packages="g++-mingw-w64-i686-posix mingw-w64-tools wine wine32:i386 xvfb zip unzip 7zip
  libdeflate-dev zlib1g-dev googletest libgtest-dev cmake make clang libclang-rt-14-dev
  python3 imagemagick time"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
echo "setup: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $as_root dpkg --add-architecture i386
fi
$as_root apt-get update -qq
$as_root apt-get install -y -qq $missing >/dev/null
