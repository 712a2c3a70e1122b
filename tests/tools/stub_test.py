"""Checks of the stub file itself, as the builder and Windows see it: what it imports, how big
it is, its manifest and icon, and which byte patterns it must not hold before an archive."""
import os
import re
import shutil
import subprocess
import unittest

BIN_DIR = os.environ.get("TORVEX_BIN_DIR", "")
# Both stubs, each with the objdump of its toolchain and the file format it names.
STUBS = [("sfxstub.exe", "i686-w64-mingw32-objdump", "pei-i386", "x86"),
         ("sfxstub64.exe", "x86_64-w64-mingw32-objdump", "pei-x86-64", "amd64")]

SYSTEM_DLLS = {"KERNEL32.dll", "USER32.dll", "GDI32.dll", "msvcrt.dll", "SHELL32.dll", "ADVAPI32.dll",
               "COMDLG32.dll"}
BUDGET = 40960


class StubFileTest:
    """The checks, for one stub; a subclass names it."""
    NAME = OBJDUMP = FORMAT = MANIFEST_ARCH = None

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
        self.assertRegex(self.headers, r"DllCharacteristics\s+[0-9a-f]+\s+NX_COMPAT")

    def test_holds_one_configuration_marker_and_no_zip_signature(self):
        # The image check takes the first marker as the block; the walker's signatures must be
        # the archive's own only.
        self.assertEqual(self.data.count(b"QZV\x01sfx\x02"), 1)
        for signature in (b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x07\x08", b"PK00"):
            self.assertNotIn(signature, self.data)


for _name, _objdump, _format, _arch in STUBS:
    _class = f"StubFileTest_{_name.split('.')[0]}"
    globals()[_class] = type(_class, (StubFileTest, unittest.TestCase),
                             {"NAME": _name, "OBJDUMP": _objdump, "FORMAT": _format, "MANIFEST_ARCH": _arch})


if __name__ == "__main__":
    unittest.main()
