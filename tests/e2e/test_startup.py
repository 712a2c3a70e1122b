"""Start-up under Wine: every way the program can end before or at its main dialog, each with its
exact message box (text, caption, icon, buttons, no owner) and the process ending with its exit
code.

Images are made by sfxbuild from a small folder; a damaged image is a built one with bytes
changed here, as a bad download or a careless tool would change them.
"""

import struct
import sys
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402

HEADER_CORRUPT = "Torvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."
INFO = "Built by the start-up tests.\nSecond line."

SFX_CRC_AFTER_HEADERS = 0x800


Config = rig.ImageConfig


class StartupTest(rig.WineTestCase):

    def make(self, *options, name="sfx.exe"):
        files = self.work / "files"
        files.mkdir(exist_ok=True)
        (files / "readme.txt").write_text("unzipped by the start-up tests\n")
        return self.image(files, *options, name=name)

    def changed(self, image, change, name="changed.exe"):
        """A copy of image with change(data, config) applied to its bytes."""
        data = bytearray(image.read_bytes())
        change(data, Config(data))
        out = self.work / name
        out.write_bytes(bytes(data))
        return out

    def expect_box(self, program, text, icon, buttons=("OK",), caption=rig.CAPTION):
        box = self.wine.wait_message_box(caption=caption)
        self.assertEqual(box.text, text)
        self.assertEqual(box.caption, caption)
        self.assertEqual(box.icon, icon)
        self.assertEqual(box.buttons, list(buttons))
        self.assertEqual(box.owner, "0x00000000", "start-up boxes have no owner")
        self.assertIsNone(self.wine.find_window(cls="#32770", with_id=rig.MAIN_DIALOG_FIELD_ID),
                          "no main dialog before or beside a start-up box")
        return box

    def expect_ends_after(self, program, box, button="OK"):
        """The information text ends the program with 0; a damaged or incomplete image (the
        boxes with the error icon) with ERROR_INVALID_DATA."""
        self.wine.press(box, button)
        expected = rig.EXIT_SUCCESS if box.icon == rig.ICON_NONE else rig.EXIT_INVALID_DATA
        self.assertEqual(program.wait_exit(), expected)

    def expect_main_dialog_then_close(self, program):
        dialog = self.wine.main_dialog()
        dialog.click(2)
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)

    # ---- damaged images ------------------------------------------------------------------

    def test_changed_byte_in_protected_range_is_header_corrupt(self):
        image = self.make("--info", INFO)

        def in_header(data, config):
            data[config.headerStart + 1] ^= 0x01

        def in_stub_data(data, config):
            data[config.at + 32] ^= 0x40   # a reserved byte of the configuration block

        def before_stub_data(data, config):
            data[config.at - 100] ^= 0xFF  # in the code section, in front of the block

        for name, change in (("header", in_header), ("stub", in_stub_data), ("code", before_stub_data)):
            with self.subTest(name):
                program = self.wine.run_program(self.changed(image, change, name=f"{name}.exe"), "-info")
                box = self.expect_box(program, HEADER_CORRUPT, rig.ICON_ERROR)
                self.expect_ends_after(program, box)

    def test_catalogue_that_does_not_decode_is_header_corrupt(self):
        # Block type 3 decodes to nothing, so the catalogue's guard bytes alone would pass it.
        image = self.make("--info", INFO)
        damaged = self.changed(image, lambda data, config: rig.damage_stub_stream(data, config, "CatalogStream"))
        program = self.wine.run_program(damaged, "-info")
        box = self.expect_box(program, HEADER_CORRUPT, rig.ICON_ERROR)
        self.expect_ends_after(program, box)

    def test_change_behind_archive_start_passes_the_image_check(self):
        image = self.make("--info", INFO)

        def in_central_directory(data, config):
            data[config.endRecordOffset - 10] ^= 0x01   # a byte of the central directory

        program = self.wine.run_program(self.changed(image, in_central_directory), "-info")
        box = self.expect_box(program, INFO, rig.ICON_NONE)
        self.expect_ends_after(program, box)

    def test_truncated_archive_is_damaged(self):
        image = self.make()

        def cut_into_end_record(data, config):
            del data[config.endRecordOffset + 2:]

        program = self.wine.run_program(self.changed(image, cut_into_end_record))
        box = self.expect_box(program, DAMAGED, rig.ICON_ERROR)
        self.expect_ends_after(program, box)

    def test_changed_entry_point_is_damaged(self):
        # The image check still passes (the builder's CRC is recomputed), so the entry point's
        # own check is what finds it.
        image = self.make("--crc-after-headers")

        def other_entry_point(data, config):
            config.put("entryPointRva", config.entryPointRva + 0x10)
            config.reseal()

        program = self.wine.run_program(self.changed(image, other_entry_point), "-info")
        box = self.expect_box(program, DAMAGED, rig.ICON_ERROR)
        self.expect_ends_after(program, box)

    def test_incomplete_image(self):
        program = self.wine.run_program(self.make("--no-complete"))
        box = self.expect_box(program, INCOMPLETE, rig.ICON_ERROR)
        self.expect_ends_after(program, box)

    # ---- -info ---------------------------------------------------------------------------

    def test_info_shows_the_information_text(self):
        image = self.make("--info", INFO)
        for args in (["-info"], ["x-infoy"], ["-auto", "-info"]):
            with self.subTest(args=args):
                program = self.wine.run_program(image, *args)
                box = self.expect_box(program, INFO, rig.ICON_NONE)
                self.expect_ends_after(program, box)

    def test_info_behind_a_quoted_program_name(self):
        image = self.make("--info", INFO)
        command = f'"{rig.wine_path(image)}" -info'
        program = self.wine.launch(command, cwd=self.work)
        box = self.expect_box(program, INFO, rig.ICON_NONE)
        self.expect_ends_after(program, box)

    def test_info_needs_its_exact_letters(self):
        image = self.make("--info", INFO)
        for args in (["-INFO"], ["/info"]):
            with self.subTest(args=args):
                program = self.wine.run_program(image, *args)
                self.expect_main_dialog_then_close(program)

    def test_info_comes_after_the_image_checks(self):
        image = self.make("--info", INFO)

        def in_header(data, config):
            data[config.headerStart] ^= 0x01

        program = self.wine.run_program(self.changed(image, in_header), "-info")
        box = self.expect_box(program, HEADER_CORRUPT, rig.ICON_ERROR)
        self.expect_ends_after(program, box)

        program = self.wine.run_program(self.make("--info", INFO, "--no-complete", name="incomplete.exe"), "-info")
        box = self.expect_box(program, INFO, rig.ICON_NONE)
        self.expect_ends_after(program, box)

    # ---- the start-up message ------------------------------------------------------------

    def test_startup_notice(self):
        program = self.wine.run_program(self.make("--startup", "Read this first."))
        box = self.expect_box(program, "Read this first.", rig.ICON_NONE)
        self.wine.press(box, "OK")
        self.expect_main_dialog_then_close(program)

    def test_startup_notice_with_caption(self):
        image = self.make("--startup", "Read this first.", "--caption", "Example Setup")
        program = self.wine.run_program(image)
        box = self.expect_box(program, "Read this first.", rig.ICON_NONE, caption="Example Setup")
        self.wine.press(box, "OK")
        self.expect_main_dialog_then_close(program)

    def test_startup_question_yes_no(self):
        image = self.make("--startup", "Install the example?", "--ask")
        program = self.wine.run_program(image)
        box = self.expect_box(program, "Install the example?", rig.ICON_NONE, buttons=("Yes", "No"))
        self.wine.press(box, "Yes")
        self.expect_main_dialog_then_close(program)

        program = self.wine.run_program(image)
        box = self.expect_box(program, "Install the example?", rig.ICON_NONE, buttons=("Yes", "No"))
        self.wine.press(box, "No")
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)

    def test_startup_question_ok_cancel(self):
        image = self.make("--startup", "Install the example?", "--ask", "--ask-okcancel")
        program = self.wine.run_program(image)
        box = self.expect_box(program, "Install the example?", rig.ICON_NONE, buttons=("OK", "Cancel"))
        self.wine.press(box, "Cancel")
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)

        program = self.wine.run_program(image)
        box = self.expect_box(program, "Install the example?", rig.ICON_NONE, buttons=("OK", "Cancel"))
        self.wine.press(box, "OK")
        self.expect_main_dialog_then_close(program)

    # ---- the command line ----------------------------------------------------------------

    def test_auto_with_a_quoted_folder_unzips_there(self):
        image = self.make("--folder", "c:\\not-used")
        target = self.work / "out folder"
        command = f'"{rig.wine_path(image)}" -auto "{rig.wine_path(target)}" behind the folder'
        program = self.wine.launch(command, cwd=self.work)
        self.assertEqual(program.wait_exit(timeout=60), 0)
        self.assertEqual((target / "files" / "readme.txt").read_text(), "unzipped by the start-up tests\n")

    def test_noauto_keeps_the_dialog_waiting(self):
        image = self.make("--auto", "--folder", rig.wine_path(self.work / "never"))
        program = self.wine.run_program(image, "-noauto")
        dialog = self.wine.main_dialog()
        self.assertEqual(dialog.text(106), rig.wine_path(self.work / "never"))
        self.assertFalse((self.work / "never").exists())
        dialog.click(2)
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)
        self.assertFalse((self.work / "never").exists())


if __name__ == "__main__":
    unittest.main()
