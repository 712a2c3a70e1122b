"""The stub at another base address under Wine.

The stubs are dynamic-base: Windows may load them anywhere (the 64-bit one with high-entropy
addresses, above 4 GiB) and relocates every address that the relocation table names. Wine loads
a program at its preferred base, so the test does what the loader would: it applies the table in
the file and sets ImageBase to another address (tests/tools/pe_relocations.py). An address that
the table missed then still points at the old base. The moved stub of the session (the 32-bit one
where the machine runs 32-bit programs, else the 64-bit one; test_other_stub.py moves the other)
is built into images that go through set-up (with the image check over the moved bytes), the
main dialog, the password dialog and a run, and unzip byte for byte.
"""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
import pe_relocations  # noqa: E402
import rig  # noqa: E402
from test_dialog import CLOSE, DialogTestCase, tree_of, write_tree  # noqa: E402

# Where a loader may put each stub, on a 64 KiB boundary: a high-entropy 64-bit program above
# 4 GiB, a 32-bit one below 2 GiB; both far from the preferred base, in every byte that differs.
MOVED_BASE = {"x64": 0x7FF6_5A3C_0000, "x86": 0x2A5C_0000}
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


def moved_stub(arch, folder):
    """The stub of `arch` moved to its MOVED_BASE, written into folder; returns (path, base)."""
    stub = rig.stub_path(arch)
    base = MOVED_BASE[arch.name]
    moved = folder / f"{stub.stem}-moved.exe"
    moved.write_bytes(pe_relocations.rebased(stub.read_bytes(), base))
    return moved, base


class RelocatedStubTest(DialogTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.moved, cls.base = moved_stub(cls.wine.arch, cls.wine.work_folder("moved-stub"))

    def moved_image(self, name, *options):
        image = self.work / name
        rig.sfxbuild("create", image, f"{write_tree(self.work / 'in', FILES)}/", "--stub", self.moved, *options)
        return image

    def test_a_moved_stub_unzips_through_its_dialogs(self):
        self.assertEqual(pe_relocations.layout(self.moved.read_bytes()).image_base, self.base)
        self.assertIn("image check: ok", rig.sfxbuild("verify", self.moved_image("check.exe")).stdout)
        # The main dialog and a run.
        program, dialog = self.start(self.moved_image("moved.exe"))
        self.assertIn(self.base, mapped_bases("moved.exe"), "Wine did not load the stub at its new base")
        # The dialog's instance is the module that made it: the stub, where it was loaded.
        main = self.wine.find_window("*", cls="#32770", with_id=rig.MAIN_DIALOG_FIELD_ID)
        self.assertEqual(main.number("instance"), self.base)
        self.assertEqual(self.unzipped(dialog, self.work / "out", len(FILES)), FILES)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), rig.EXIT_SUCCESS)
        # The password dialog, in automatic mode.
        secret = self.work / "secret.txt"
        secret.write_text("moved secret\n")
        image = self.moved_image("locked.exe", "--password-file", secret)
        program = self.wine.run_program(image, "-auto", rig.wine_path(self.work / "locked"))
        window = self.wine.wait_window(PROMPT_TITLE, cls="#32770")
        self.assertEqual(window.number("instance"), self.base)
        prompt = rig.Dialog(self.wine, window["hwnd"])
        prompt.type(PROMPT_FIELD, "moved secret")
        prompt.click(PROMPT_OK)
        self.exit_without_boxes(program)
        self.assertEqual(tree_of(self.work / "locked"), FILES)


if __name__ == "__main__":
    unittest.main()
