"""Checks of the stub file itself, as the builder and Windows see it: what it imports, how big
it is, its manifest and icon, DEP and address space layout randomisation with its relocation
table, and which byte patterns it must not hold before an archive."""
import os
import re
import shutil
import struct
import subprocess
import unittest

import pe_relocations
from pe_resources import DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT

BIN_DIR = os.environ.get("TORVEX_BIN_DIR", "")
# Both stubs, each with the objdump of its toolchain, the file format it names, its manifest's
# processor and the kind of its relocations (the width of an address).
STUBS = [("sfxstub.exe", "i686-w64-mingw32-objdump", "pei-i386", "x86", pe_relocations.REL_HIGHLOW),
         ("sfxstub64.exe", "x86_64-w64-mingw32-objdump", "pei-x86-64", "amd64", pe_relocations.REL_DIR64)]

SYSTEM_DLLS = {"KERNEL32.dll", "USER32.dll", "GDI32.dll", "msvcrt.dll", "SHELL32.dll", "ADVAPI32.dll",
               "COMDLG32.dll"}
BUDGET = 40960


class StubFileTest:
    """The checks, for one stub; a subclass names it."""
    NAME = OBJDUMP = FORMAT = MANIFEST_ARCH = RELOCATION = None

    @classmethod
    def setUpClass(cls):
        if not shutil.which(cls.OBJDUMP):
            raise AssertionError(f"{cls.OBJDUMP} is needed (run tools/setup.sh)")
        cls.path = os.path.join(BIN_DIR, cls.NAME)
        with open(cls.path, "rb") as f:
            cls.data = f.read()
        cls.headers = subprocess.run([cls.OBJDUMP, "-p", cls.path], capture_output=True, text=True,
                                     check=True).stdout

    def test_is_a_gui_program_within_its_budget(self):
        self.assertEqual(self.data[:2], b"MZ")
        self.assertIn(f"file format {self.FORMAT}", subprocess.run([self.OBJDUMP, "-f", self.path],
                                                                   capture_output=True, text=True).stdout)
        self.assertRegex(self.headers, r"Subsystem\s+00000002\s+\(Windows GUI\)")
        self.assertLessEqual(len(self.data), BUDGET, f"{self.NAME} is over its budget")

    def test_imports_only_windows_system_libraries(self):
        dlls = set(re.findall(r"DLL Name: (\S+)", self.headers))
        self.assertTrue(dlls, "no imports found")
        self.assertLessEqual(dlls, SYSTEM_DLLS, f"unexpected imports: {sorted(dlls - SYSTEM_DLLS)}")

    def test_manifest_asks_for_no_elevation_and_an_icon_is_there(self):
        # Windows' installer detection would raise an elevation prompt for a setup.exe without it.
        self.assertIn(b'requestedExecutionLevel level="asInvoker"', self.data)
        self.assertRegex(self.headers, r"Resource Directory")
        self.assertIn(b"\x28\x00\x00\x00\x10\x00\x00\x00\x20\x00\x00\x00", self.data, "16x16 icon image header")

    def test_manifest_names_its_own_processor_and_the_program_is_nx_compatible(self):
        # An activation context for another processor keeps Windows from starting the program.
        self.assertIn(f'processorArchitecture="{self.MANIFEST_ARCH}"'.encode(), self.data)
        self.assertRegex(self.headers, r"DllCharacteristics\s+[0-9a-f]+\s+(\S+\s+)*NX_COMPAT")

    def test_dynamic_base_with_a_relocation_table_that_names_every_address(self):
        img = pe_relocations.layout(self.data)
        flags = img.dll_characteristics
        wide = self.RELOCATION == pe_relocations.REL_DIR64
        # High-entropy addresses (above 4 GiB) exist for a 64-bit program only.
        self.assertEqual(flags & (NX_COMPAT | DYNAMIC_BASE | HIGH_ENTROPY_VA),
                         NX_COMPAT | DYNAMIC_BASE | (HIGH_ENTROPY_VA if wide else 0))
        self.assertFalse(img.file_characteristics & pe_relocations.IMAGE_FILE_RELOCS_STRIPPED)
        # The builder writes the resources anew as the last section: the table comes before them.
        self.assertEqual(img.sections[-1].name, ".rsrc")
        table = img.section_at(img.relocation_directory[0])
        self.assertEqual(table.name, ".reloc")
        width, fmt = (8, "<Q") if wide else (4, "<I")
        sites = pe_relocations.relocations(self.data)
        self.assertTrue(sites, "an empty relocation table")
        for rva, kind in sites:
            self.assertEqual(kind, self.RELOCATION, f"relocation at {rva:#x}")
            at = img.file_offset(rva, width)
            self.assertIsNotNone(at, f"relocation at {rva:#x} is not in the file")
            self.assertNotIn(img.section_at(rva).name, (".rsrc", ".reloc"))
            target = struct.unpack_from(fmt, self.data, at)[0] - img.image_base
            self.assertTrue(0 <= target < img.size_of_image, f"relocation at {rva:#x} holds {target:#x}")
        relocated = {rva for rva, _ in sites}

        def in_image(value):
            return value >= img.image_base and img.section_at(value - img.image_base) is not None

        # Every address of the image in an instruction (an absolute operand: in 32-bit code every
        # access to a variable, a string or an imported function; in 64-bit code a movabs, where
        # the rest is relative to the instruction pointer) is in the table.
        code = subprocess.run([self.OBJDUMP, "-d", "--insn-width=16", "-j", ".text", self.path],
                              capture_output=True, text=True, check=True).stdout
        operands = 0
        for line in code.splitlines():
            found = re.match(r"\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(.*)", line)
            if not found:
                continue
            encoded = bytes.fromhex(found.group(2).replace(" ", ""))
            for value in {int(h, 16) for h in re.findall(r"0x([0-9a-f]+)", found.group(3))}:
                at = encoded.rfind(struct.pack(fmt, value)) if in_image(value) and value < 1 << 8 * width else -1
                if at >= 0:
                    operands += 1
                    self.assertTrue(int(found.group(1), 16) - img.image_base + at in relocated, line)
        if not wide:
            self.assertGreater(operands, 500, "the disassembly showed too few absolute operands")
        # And every one stored in the 64-bit stub's data. (In the 32-bit stub's data, four bytes
        # of text or of compressed messages often read as an address of the image.)
        if wide:
            for s in img.sections:
                if s.name in (".text", ".rsrc", ".reloc"):
                    continue
                stored = min(s.virtual_size, s.raw_size)
                for offset in range(0, stored - 7, 8):
                    value = struct.unpack_from(fmt, self.data, s.raw_pointer + offset)[0]
                    if img.image_base <= value < img.image_base + img.size_of_image:
                        self.assertTrue(s.virtual_address + offset in relocated,
                                        f"{s.name}+{offset:#x} holds the address {value:#x} unrelocated")

    def test_holds_one_configuration_marker_and_no_zip_signature(self):
        # The image check takes the first marker as the block; the walker's signatures must be
        # the archive's own only.
        self.assertEqual(self.data.count(b"QZV\x01sfx\x02"), 1)
        for signature in (b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x07\x08", b"PK00"):
            self.assertNotIn(signature, self.data)


for _name, _objdump, _format, _arch, _relocation in STUBS:
    _class = f"StubFileTest_{_name.split('.')[0]}"
    globals()[_class] = type(_class, (StubFileTest, unittest.TestCase),
                             {"NAME": _name, "OBJDUMP": _objdump, "FORMAT": _format, "MANIFEST_ARCH": _arch,
                              "RELOCATION": _relocation})


if __name__ == "__main__":
    unittest.main()
