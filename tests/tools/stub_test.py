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
# processor and whether it is relocatable (dynamic base): the 64-bit one only, since the 32-bit
# one's table would take some 2 KB that its budget does not have.
STUBS = [("sfxstub.exe", "i686-w64-mingw32-objdump", "pei-i386", "x86", False),
         ("sfxstub64.exe", "x86_64-w64-mingw32-objdump", "pei-x86-64", "amd64", True)]

SYSTEM_DLLS = {"KERNEL32.dll", "USER32.dll", "GDI32.dll", "msvcrt.dll", "SHELL32.dll", "ADVAPI32.dll",
               "COMDLG32.dll"}
BUDGET = 40960


class StubFileTest:
    """The checks, for one stub; a subclass names it."""
    NAME = OBJDUMP = FORMAT = MANIFEST_ARCH = RELOCATABLE = None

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

    def test_dynamic_base_only_with_a_relocation_table(self):
        img = pe_relocations.layout(self.data)
        flags = img.dll_characteristics
        self.assertTrue(flags & NX_COMPAT)
        # The builder writes the resources anew as the last section: the table comes before them.
        self.assertEqual(img.sections[-1].name, ".rsrc")
        if not self.RELOCATABLE:
            # A fixed base says so: no flag that Windows could not honour without a table.
            self.assertEqual(flags & (DYNAMIC_BASE | HIGH_ENTROPY_VA), 0)
            self.assertTrue(img.file_characteristics & pe_relocations.IMAGE_FILE_RELOCS_STRIPPED)
            self.assertEqual(img.relocation_directory, (0, 0))
            return
        self.assertEqual(flags & (DYNAMIC_BASE | HIGH_ENTROPY_VA), DYNAMIC_BASE | HIGH_ENTROPY_VA)
        self.assertFalse(img.file_characteristics & pe_relocations.IMAGE_FILE_RELOCS_STRIPPED)
        table = img.section_at(img.relocation_directory[0])
        self.assertEqual(table.name, ".reloc")
        sites = pe_relocations.relocations(self.data)
        self.assertTrue(sites, "an empty relocation table")
        for rva, kind in sites:
            self.assertEqual(kind, pe_relocations.REL_DIR64, f"relocation at {rva:#x}")
            at = img.file_offset(rva, 8)
            self.assertIsNotNone(at, f"relocation at {rva:#x} is not in the file")
            self.assertNotIn(img.section_at(rva).name, (".rsrc", ".reloc"))
            target = struct.unpack_from("<Q", self.data, at)[0] - img.image_base
            self.assertTrue(0 <= target < img.size_of_image, f"relocation at {rva:#x} holds {target:#x}")
        # Every address of the image stored in its data, and every one in an instruction (an
        # absolute operand: movabs), is in the table; RIP-relative code needs none.
        relocated = {rva for rva, _ in sites}
        low, high = img.image_base, img.image_base + img.size_of_image
        for s in img.sections:
            if s.name in (".text", ".rsrc", ".reloc"):
                continue
            stored = min(s.virtual_size, s.raw_size)
            for offset in range(0, stored - 7, 8):
                value = struct.unpack_from("<Q", self.data, s.raw_pointer + offset)[0]
                if low <= value < high:
                    self.assertIn(s.virtual_address + offset, relocated,
                                  f"{s.name}+{offset:#x} holds the address {value:#x} unrelocated")
        code = subprocess.run([self.OBJDUMP, "-d", "-j", ".text", self.path], capture_output=True, text=True,
                              check=True).stdout
        for line in code.splitlines():
            found = re.match(r"\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*movabs\s+\$0x([0-9a-f]+)", line)
            if found and low <= int(found.group(3), 16) < high:
                instruction = int(found.group(1), 16) - img.image_base
                length = len(found.group(2).split())
                self.assertIn(instruction + length - 8, relocated, line)

    def test_holds_one_configuration_marker_and_no_zip_signature(self):
        # The image check takes the first marker as the block; the walker's signatures must be
        # the archive's own only.
        self.assertEqual(self.data.count(b"QZV\x01sfx\x02"), 1)
        for signature in (b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x07\x08", b"PK00"):
            self.assertNotIn(signature, self.data)


for _name, _objdump, _format, _arch, _relocatable in STUBS:
    _class = f"StubFileTest_{_name.split('.')[0]}"
    globals()[_class] = type(_class, (StubFileTest, unittest.TestCase),
                             {"NAME": _name, "OBJDUMP": _objdump, "FORMAT": _format, "MANIFEST_ARCH": _arch,
                              "RELOCATABLE": _relocatable})


if __name__ == "__main__":
    unittest.main()
