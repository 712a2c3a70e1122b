"""Runs the stub's link command; where that writes a relocation table (-Wl,--dynamicbase), it
first links once without one to learn which library members the link loads, and names their
symbols as undefined (-Wl,-u) in the real link.

This binutils' ld (2.40) crashes ("ld terminated with signal 11") writing a relocation table
when a link with the LTO plugin loads a library member only for the optimised code: the C
functions that the compiler treats as built-ins (strlen, memcpy, ...) and its helpers
(__chkstk_ms, __udivdi3, ...) are missing from the objects' symbol tables until then. Named up
front, they are loaded before the optimisation, and the output is the same.

usage: stub_link.py --prefix=P COMMAND...   (CMake's RULE_LAUNCH_LINK; P is the target's
       prefix of C symbols, "_" for 32-bit x86; other commands run unchanged)
"""
import os
import re
import subprocess
import sys

# The libraries whose members a link may need only after the optimisation: the C runtime and the
# compiler's own.
RUNTIME_LIBRARIES = re.compile(r"/lib(msvcrt\w*|ucrt\w*|mingwex|mingw32|moldname|gcc|gcc_eh)\.a\(")


def probe_map(command, output):
    """The linker's map of the link without a relocation table."""
    probe, map_file = output + ".probe", output + ".probe.map"
    args = list(command)
    args[args.index("-o") + 1] = probe
    args += ["-Wl,--disable-dynamicbase", "-Wl,--disable-reloc-section", "-Wl,-Map," + map_file]
    done = subprocess.run(args)
    if done.returncode != 0:
        sys.exit(done.returncode)
    try:
        with open(map_file) as f:
            return f.read()
    finally:
        for path in (probe, map_file):
            if os.path.exists(path):
                os.remove(path)


def runtime_symbols(map_text):
    """The symbols (as a map names them, without a target's leading underscore) for which the
    link loads members of the runtime libraries."""
    included = map_text.split("Archive member included to satisfy reference by file (symbol)\n", 1)[-1]
    included = included.lstrip("\n").split("\n\n", 1)[0]
    # Each member: its archive line, then (on it, or on the next line when the name is long)
    # the file that needed it and, in brackets, the symbol.
    symbols, member = [], None
    for line in included.splitlines():
        words = line.split()
        if not line[:1].isspace():
            member = words[0] if words else None
            words = words[1:]
        found = re.search(r"\((\S+)\)$", line) if words else None
        if member and found and RUNTIME_LIBRARIES.search(member) and found.group(1) not in symbols:
            symbols.append(found.group(1))
    return symbols


def main():
    if len(sys.argv) < 3 or not sys.argv[1].startswith("--prefix="):
        sys.exit(__doc__.strip())
    prefix, command = sys.argv[1][len("--prefix="):], sys.argv[2:]
    if "-Wl,--dynamicbase" not in command or "-o" not in command:
        os.execvp(command[0], command)
    output = command[command.index("-o") + 1]
    undefined = ["-Wl,-u," + prefix + symbol for symbol in runtime_symbols(probe_map(command, output))]
    os.execvp(command[0], command + undefined)


if __name__ == "__main__":
    main()
