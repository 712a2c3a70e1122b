"""The stub that the other Wine tests do not run, in a small set: an automatic unzip compared
byte for byte with its source, a damaged image's message box, a password prompt answered (also
by the stub moved to another base address, as test_relocated.py moves the session's stub),
UTF-8 names with summer and winter dates in a zone with summer time, and a three-disk set
started from the floppy drive with each disk put in at its prompt.

Where the machine runs 32-bit programs, the other tests run the 32-bit stub and this set runs
the 64-bit one under wine64. Where it does not (or with TORVEX_MACHINE=no32), the other tests run
the 64-bit stub and this set runs the real 32-bit stub in a 64-bit prefix, as 64-bit Windows
runs it; on a kernel without 32-bit support its half of Wine runs under QEMU user-mode
emulation, so every program start takes most of a minute and the waits here allow for that.
Each case starts the stub once and drives it with as few driver calls as it can.
"""

import os
import subprocess
import sys
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
import test_spanned  # noqa: E402
from test_relocated import moved_stub  # noqa: E402
from test_dialog import tree_of, write_tree  # noqa: E402

HEADER_CORRUPT = "Torvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
PROMPT_TITLE = "Torvex Self-Extractor - Password"
PROMPT_FIELD = 402

FILES = {"readme.txt": b"Read me first.\r\n" * 50,
         "data/all-bytes.bin": bytes(range(256)) * 64,
         "data/empty.txt": b"",
         "docs/deep/notes.txt": "".join(f"line {i}\n" for i in range(3000)).encode()}


class OtherStubTest(rig.WineTestCase):
    arch = next(name for name, a in rig.ARCHES.items() if a == rig.other_arch())

    def wait(self, seconds):
        """A wait for the program under test, stretched by what a start costs here."""
        return seconds + self.wine.start_cost

    def test_automatic_unzip_is_byte_for_byte(self):
        source = write_tree(self.work / "in", FILES)
        image = self.image(f"{source}/")
        out = self.work / "out"
        program = self.wine.run_program(image, "-auto", rig.wine_path(out))
        self.assertEqual(program.wait_exit(timeout=60), 0)
        self.assertEqual(tree_of(out), FILES)

    def test_damaged_image_shows_header_corrupt(self):
        (self.work / "a.txt").write_bytes(b"one file\n")
        image = self.image(self.work / "a.txt", "--info", "damage lands in this text")
        data = bytearray(image.read_bytes())
        data[data.index(b"damage lands")] ^= 0x20
        image.write_bytes(bytes(data))
        program = self.wine.run_program(image)
        # Wait for the box, read it and press OK in one driver call.
        records = self.wine.driver("wait", "--", rig.CAPTION, "--class", "#32770", "--with-id",
                                   rig.MESSAGE_BOX_TEXT_ID, "--timeout", self.wait(20) * 1000, ";",
                                   "texts", "@", ";", "click", "@", rig.BUTTON_IDS["OK"], timeout=self.wait(60))
        children = [rig.Control.from_record(r) for r in records if r.kind == "child"]
        texts = [c.text for c in children if c.id == rig.MESSAGE_BOX_TEXT_ID]
        icons = [c.icon for c in children if c.icon is not None and c.visible]
        self.assertEqual(texts, [HEADER_CORRUPT])
        self.assertEqual(icons, [rig.ICON_ERROR])
        self.assertEqual(program.wait_exit(timeout=60), rig.EXIT_INVALID_DATA)

    def test_password_prompt_answered(self):
        files = {"secret/plans.txt": b"the plans\r\n" * 40, "key.bin": bytes(range(200))}
        source = write_tree(self.work / "in", files)
        image = self.image(f"{source}/", "--password", "open sesame")
        out = self.work / "out"
        program = self.wine.run_program(image, "-auto", rig.wine_path(out))
        self.wine.driver("wait", "--", PROMPT_TITLE, "--class", "#32770", "--timeout", self.wait(20) * 1000, ";",
                         "type", "@", PROMPT_FIELD, "--", "open sesame", ";", "click", "@", 1,
                         timeout=self.wait(60))
        self.assertEqual(program.wait_exit(timeout=60), 0)
        self.assertEqual(tree_of(out), files)

    def test_moved_stub_unzips_after_its_password_prompt(self):
        # The stub moved with its own relocation table, as a loader would move it: an address
        # that the table missed still points at the old base. Set-up checks the moved bytes.
        files = {"moved/plans.txt": b"moved plans\r\n" * 40, "key.bin": bytes(range(256)) * 8}
        source = write_tree(self.work / "in", files)
        stub, base = moved_stub(self.wine.arch, self.work)
        image = self.work / "moved.exe"
        rig.sfxbuild("create", image, f"{source}/", "--password", "moved secret", "--stub", stub)
        out = self.work / "out"
        program = self.wine.run_program(image, "-auto", rig.wine_path(out))
        records = self.wine.driver("wait", "--", PROMPT_TITLE, "--class", "#32770", "--timeout", self.wait(20) * 1000,
                                   ";", "type", "@", PROMPT_FIELD, "--", "moved secret", ";", "click", "@", 1,
                                   timeout=self.wait(60))
        # The prompt's instance is the module that made it: the stub, where Wine loaded it.
        self.assertEqual([r.number("instance") for r in records if r.kind == "window"], [base])
        self.assertEqual(program.wait_exit(timeout=60), 0)
        self.assertEqual(tree_of(out), files)

    def test_utf8_names_and_times_across_summer_time(self):
        # The names come out in code page 1252; each DOS time is read with the offset of its own
        # date in Berlin, as Info-ZIP unzip reads it natively.
        files = {"R\u00e9sum\u00e9 \u20ac.txt": b"summer\r\n", "\u00dcber/jan.txt": b"winter\r\n"}
        dates = {"R\u00e9sum\u00e9 \u20ac.txt": (2024, 7, 15, 10, 20, 30), "\u00dcber/jan.txt": (2024, 1, 15, 10, 20, 30)}
        archive = self.work / "made.zip"
        with zipfile.ZipFile(archive, "w") as z:
            for name, data in files.items():
                z.writestr(zipfile.ZipInfo(name, dates[name]), data)
        berlin = {**os.environ, "TZ": "Europe/Berlin"}
        subprocess.run(["unzip", "-q", str(archive), "-d", str(self.work / "native")], env=berlin, check=True,
                       timeout=60)
        image = self.image(archive)
        out = self.work / "out"
        program = self.wine.run_program(image, "-auto", rig.wine_path(out), env={"TZ": "Europe/Berlin"})
        self.assertEqual(program.wait_exit(timeout=60), 0)
        self.assertEqual(tree_of(out), files)
        self.assertEqual({n: (out / n).stat().st_mtime for n in files},
                         {n: (self.work / "native" / n).stat().st_mtime for n in files})


class OtherStubSpannedSetTest(test_spanned.SpannedSetCase):
    arch = OtherStubTest.arch

    def test_three_disk_set_unzips_byte_for_byte(self):
        span, sizes = test_spanned.SpannedSetTest.THREE_DISKS["exe"]
        files = test_spanned.seeded_files(3, sizes)
        disks = self.make_set(files, "exe", span, count=3)
        out = self.work / "out"
        program = self.start_auto(disks[0], out)
        self.swap_through(disks, owner=self.wine.main_dialog(timeout=self.wait(30)).hwnd)
        self.assertEqual(program.wait_exit(), 0)
        self.assert_unzipped(out, files)


if __name__ == "__main__":
    unittest.main()
