"""The 64-bit stub at another base address under Wine.

The stub is dynamic-base: Windows may load it anywhere, with high-entropy addresses above 4 GiB,
and relocates every address that its relocation table names. Wine loads a program at its
preferred base, so the test does what the loader would: it applies the table in the file and
sets ImageBase to a high address (tests/tools/pe_relocations.py). An address that the table
missed then still points at the old base, where nothing is mapped. The moved stub is built into
images that go through set-up (with the image check over the moved bytes), the main dialog, the
password dialog and a run, and unzip byte for byte.
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
import pe_relocations  # noqa: E402
import rig  # noqa: E402
from test_dialog import CLOSE, DialogTestCase, tree_of, write_tree  # noqa: E402

# Where Windows puts a high-entropy program: above 4 GiB, on a 64 KiB boundary.
HIGH_BASE = 0x7FF6_5A3C_0000
PROMPT_TITLE = "Torvex Self-Extractor - Password"
PROMPT_FIELD, PROMPT_OK = 402, 1
FILES = {"readme.txt": b"moved and still whole\r\n" * 20, "data/table.bin": bytes(range(256)) * 64}


def mapped_bases(image_name):
    """The start addresses of the memory mappings of the running Wine processes whose command
    line names image_name."""
    bases = set()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if image_name.encode() not in (entry / "cmdline").read_bytes():
                continue
            for line in (entry / "maps").read_text().splitlines():
                bases.add(int(line.split("-", 1)[0], 16))
        except OSError:
            continue
    return bases


class RelocatedStubTest(DialogTestCase):
    arch = "x64"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        stub = rig.stub_path(cls.wine.arch).read_bytes()
        cls.moved = cls.wine.work_folder("moved-stub") / "sfxstub64-moved.exe"
        cls.moved.write_bytes(pe_relocations.rebased(stub, HIGH_BASE))

    def moved_image(self, name, *options):
        image = self.work / name
        rig.sfxbuild("create", image, f"{write_tree(self.work / 'in', FILES)}/", "--stub", self.moved, *options)
        return image

    def test_a_moved_stub_unzips_through_its_dialogs(self):
        self.assertEqual(pe_relocations.layout(self.moved.read_bytes()).image_base, HIGH_BASE)
        self.assertIn("image check: ok", rig.sfxbuild("verify", self.moved_image("check.exe")).stdout)
        # The main dialog and a run.
        program, dialog = self.start(self.moved_image("moved.exe"))
        self.assertIn(HIGH_BASE, mapped_bases("moved.exe"), "Wine did not load the stub at its new base")
        self.assertEqual(self.unzipped(dialog, self.work / "out", len(FILES)), FILES)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), rig.EXIT_SUCCESS)
        # The password dialog, in automatic mode.
        secret = self.work / "secret.txt"
        secret.write_text("moved secret\n")
        image = self.moved_image("locked.exe", "--password-file", secret)
        program = self.wine.run_program(image, "-auto", rig.wine_path(self.work / "locked"))
        window = self.wine.wait_window(PROMPT_TITLE, cls="#32770")
        prompt = rig.Dialog(self.wine, window["hwnd"])
        prompt.type(PROMPT_FIELD, "moved secret")
        prompt.click(PROMPT_OK)
        self.exit_without_boxes(program)
        self.assertEqual(tree_of(self.work / "locked"), FILES)


if __name__ == "__main__":
    unittest.main()
