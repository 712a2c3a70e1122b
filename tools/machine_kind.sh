#!/bin/sh
# Which kind of machine this is for Wine: does its kernel run 32-bit x86 programs natively?
#
#   tools/machine_kind.sh          one line for a person: the kind found and what runs on it
#   tools/machine_kind.sh --kind   one word: native32 or no32
#
# native32: Wine runs the 32-bit stub in 32-bit prefixes, as on a 32-bit capable Windows.
# no32:     every i386 program fails with "Exec format error" (the kernel's 32-bit emulation is
#           off). The Wine tests run the 64-bit stub under wine64, and the 32-bit stub runs in
#           a smoke set under QEMU user-mode emulation (tools/setup.sh registers it).
# TORVEX_MACHINE=no32 takes the no32 path on a machine of either kind, so that both paths can
# be tried anywhere; on a native32 machine the 32-bit smoke set then runs without emulation.
#
# The probe runs a 96-byte static i386 program that exits with code 42. TORVEX_NO_I386=1 in
# its environment makes the emulation entry of tools/setup.sh refuse it, so that emulation is
# never mistaken for the real thing.
set -u

probe=$(mktemp "${TMPDIR:-/tmp}/torvex-i386-probe.XXXXXX") || exit 2
# ELF header (52 bytes), one PT_LOAD program header (32 bytes) mapping the file at 0x08048000,
# and the code at 0x08048054: mov eax, 1 (exit); mov ebx, 42; int 0x80.
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000' >"$probe"
printf '\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000\000\000\000\000' >>"$probe"
printf '\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000' >>"$probe"
printf '\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010' >>"$probe"
printf '\140\000\000\000\140\000\000\000\005\000\000\000\000\020\000\000' >>"$probe"
printf '\270\001\000\000\000\273\052\000\000\000\315\200' >>"$probe"
chmod 700 "$probe"
TORVEX_NO_I386=1 "$probe" 2>/dev/null
status=$?
rm -f "$probe"

if [ "$status" -eq 42 ]; then kernel=native32; else kernel=no32; fi
kind=$kernel
[ "${TORVEX_MACHINE:-}" = no32 ] && kind=no32

if [ "${1:-}" = --kind ]; then
  echo "$kind"
  exit 0
fi
case "$kernel/$kind" in
  native32/native32)
    echo "machine: runs 32-bit x86 programs; the Wine tests run the 32-bit stub (sfxstub.exe) under wine" ;;
  native32/no32)
    echo "machine: runs 32-bit x86 programs, but TORVEX_MACHINE=no32 takes the other path: the Wine tests run the 64-bit stub (sfxstub64.exe) under wine64, and a smoke set runs the 32-bit stub" ;;
  *)
    echo "machine: runs no 32-bit x86 programs (Exec format error); the Wine tests run the 64-bit stub (sfxstub64.exe) under wine64, and a smoke set runs the 32-bit stub under QEMU user-mode emulation" ;;
esac
