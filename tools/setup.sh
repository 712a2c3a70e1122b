#!/bin/sh
# Installs what building and testing need on Debian 12; silent when all is there.
# Runs as root (or through sudo when it is available), never prompts.
#
# Both stubs are always built (mingw-w64 for i686 and x86-64) and wine64 is always there, so
# that the 64-bit path can be taken anywhere (TORVEX_MACHINE=no32, see tools/machine_kind.sh).
# On a machine whose kernel runs no 32-bit x86 programs, the 32-bit stub and the 32-bit half of
# Wine run under QEMU user-mode emulation: qemu-user, and a binfmt_misc entry for i386 programs
# that this script registers. It is never registered where 32-bit programs run natively: there
# it would take every 32-bit program over.
set -e

here=$(cd "$(dirname "$0")" && pwd)
kernel=$(TORVEX_MACHINE= sh "$here/machine_kind.sh" --kind)

packages="g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine32:i386 wine64
  xvfb zip unzip 7zip libdeflate-dev zlib1g-dev googletest libgtest-dev cmake make clang
  libclang-rt-14-dev python3 imagemagick time fonts-vlgothic libarchive-tools openjdk-17-jdk-headless
  nodejs osslsigncode openssl locales"
# fonts-vlgothic: the meter asks for its font in the Shift-JIS character set; under Wine that
# is matched among the installed fonts that cover the code page, and without this package the
# only one is Droid Sans Fallback, which has no Latin letters (its text shows as empty boxes).
# bsdtar (libarchive-tools), jar, Node.js, osslsigncode and openssl: producers and tools the
# Wine tests hold the stub against.
[ "$kernel" = no32 ] && packages="$packages qemu-user"
# npm comes with some builds of nodejs and is a package of its own in Debian's.
command -v npm >/dev/null 2>&1 || packages="$packages npm"

as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "setup: installing$missing" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $as_root dpkg --add-architecture i386
  fi
  $as_root apt-get update -qq
  # On a machine without 32-bit support a few i386 packages' scripts fail to run their
  # programs ("Exec format error"); nothing here needs what they would have made.
  $as_root apt-get install -y -qq $missing >/dev/null
fi

# ja_JP.UTF-8 and ko_KR.UTF-8: the Wine tests of names run programs in them, which gives them
# the ANSI code pages 932 (Shift-JIS, whose trail bytes may be 0x5C) and 949.
for l in ja_JP ko_KR; do
  if ! locale -a 2>/dev/null | grep -qix "$l.utf-\{0,1\}8"; then
    echo "setup: generating the locale $l.UTF-8" >&2
    $as_root localedef -i $l -f UTF-8 $l.UTF-8
  fi
done

[ "$kernel" = no32 ] || exit 0

# The emulation entry: i386 ELF executables go to a small launcher, which gives QEMU the
# address-space reservation that 32-bit Wine needs and refuses when TORVEX_NO_I386 is set (a
# 64-bit Wine prefix would otherwise spend minutes emulating its optional 32-bit half).
launcher=/usr/local/lib/torvex/run-i386
wanted='#!/bin/sh
# i386 programs through QEMU user-mode emulation (registered by tools/setup.sh of Torvex).
[ -n "$TORVEX_NO_I386" ] && { echo "$1: Exec format error (32-bit programs are off in this environment)" >&2; exit 126; }
QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0xffff0000} exec /usr/bin/qemu-i386 "$@"'
if [ "$(cat "$launcher" 2>/dev/null)" != "$wanted" ]; then
  $as_root mkdir -p "$(dirname "$launcher")"
  printf '%s\n' "$wanted" | $as_root tee "$launcher" >/dev/null
  $as_root chmod 755 "$launcher"
fi
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  $as_root mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/torvex-i386" ]; then
  echo "setup: registering QEMU user-mode emulation for i386 programs" >&2
  # Magic and mask of an i386 ELF executable (class 32, little-endian, EXEC or DYN, machine 3).
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":torvex-i386:M::$magic:$mask:$launcher:" | $as_root tee "$binfmt/register" >/dev/null
fi
