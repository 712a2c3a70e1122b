"""Writes the stub's linker script: the linker's own default, with the read-only data moved
behind the import tables into one section, the import libraries' filler left out of it, and
the relocation table (where there is one) in front of the resources.

The two are small and each was padded to the 512-byte file alignment on its own; together
they save one padding (512 bytes of the stub's 32 KiB). The section keeps the name .idata,
because the linker takes the import directory from the section of that name, and the import
descriptors stay at its start, where that directory points.

Each imported function's member of a mingw import library (named like libuser32s00123.o, the
library's head and tail members end in h.o and t.o) carries four bytes in .idata$7 that only
refer to the library's head, so that the head is linked in; the linker copies them into the
import section behind the DLL names, where no loader reads them: four bytes per import, some
520 in each stub. The head is linked in by that reference all the same (members are chosen by
their symbols before sections are placed), so those sections are discarded. The tail's
.idata$7 is the DLL name and stays: without it the linker would write a descriptor without a
name, silently.

The resources come last because the builder writes them anew at the end of the stub, in their
own size (the version, an icon, the manifest's level); nothing else may follow them.

usage: stub_linker_script.py LINKER OUT
"""
import re
import subprocess
import sys


def merged_script(default):
    rdata = re.search(r'(\n  \.rdata BLOCK\(__section_alignment__\) :\n  \{\n)'
                      r'(.*?\*\(SORT\(\.rdata\$\*\)\)\n)', default, re.S)
    idata = re.search(r'(\n  \.idata BLOCK\(__section_alignment__\) :\n  \{\n.*?)(\n  \}\n)',
                      default, re.S)
    if not rdata or not idata or idata.start() < rdata.end():
        sys.exit('stub_linker_script: the default script has an unknown shape')
    read_only = rdata.group(2)
    script = default[:idata.start()] + idata.group(1) + '\n    . = ALIGN(4);\n' + read_only \
        + idata.group(2) + default[idata.end():]
    script = script[:rdata.start()] + rdata.group(1) + script[rdata.end():]
    rsrc = re.search(r'^  \.rsrc BLOCK\(__section_alignment__\)[^\n]*\n  \{\n.*?\n  \}\n', script, re.S | re.M)
    reloc = re.search(r'^  \.reloc BLOCK\(__section_alignment__\) :\n  \{\n.*?\n  \}\n', script, re.S | re.M)
    if not rsrc or not reloc or reloc.start() < rsrc.end():
        sys.exit('stub_linker_script: the default script has an unknown shape')
    script = script[:rsrc.start()] + reloc.group(0) + script[rsrc.start():reloc.start()] \
        + script[reloc.end():]
    # The first statement that names a section takes it: the discarding one must come first.
    discard = re.search(r'\n  /DISCARD/ :\n  \{\n', script)
    if not discard or discard.end() > script.find('(.idata$7)'):
        sys.exit('stub_linker_script: the default script has an unknown shape')
    return script[:discard.end()] + '    *.a:*s[0-9][0-9][0-9][0-9][0-9].o(.idata$7)\n' \
        + script[discard.end():]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    linker, out = sys.argv[1:]
    verbose = subprocess.run([linker, '--verbose'], capture_output=True, text=True,
                             check=True).stdout
    parts = verbose.split('=' * 50)
    if len(parts) < 3:
        sys.exit('stub_linker_script: %s --verbose printed no default script' % linker)
    with open(out, 'w') as f:
        f.write(merged_script(parts[1]))


if __name__ == '__main__':
    main()
