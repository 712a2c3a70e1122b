"""The main dialog under Wine: what it shows when it opens (info text, title, folder field and its
defaults, Browse), Unzip with its report and the default button moving to Close, the empty
folder refusal, Help and About, and automatic mode from the command line and from the image.

Archives are made by sfxbuild from small folders written here; the unzipped files are compared
byte for byte with the ones zipped. The helpers at the top serve the other dialog test files
(test_password, test_abort, test_meter) as well.
"""

import os
import shutil
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402

FIELD, STATUS, METER, INFO, UNZIP, CLOSE, HELP, ABOUT, BROWSE, OVERWRITE = (
    106, 109, 201, 101, 1, 2, 104, 112, 115, 102)

NO_FOLDER = "No folder specified."
HELP_TEXT = ("To unzip all files in {} press the \"Unzip\" button. Files will be unzipped to the folder "
             "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
             "exist.\n\nYou can also unzip this file with a standard zip utility like Torvex or PKUNZIP.")
INFO_TEXT = "To unzip all files in {} to the specified folder press the Unzip button."
ABOUT_FIRST_LINE = "This self-extracting Zip file was created by"

SAMPLE = {"readme.txt": b"unzipped by the dialog tests\r\n", "docs/guide.txt": b"a guide\n" * 300}


def write_tree(folder, files):
    """Writes {relative name: bytes} under folder and returns it."""
    folder = Path(folder)
    for name, data in files.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return folder


def tree_of(folder):
    """{relative name: bytes} of every file under folder."""
    folder = Path(folder)
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def save_doc_screenshot(session, name, hwnd):
    """A picture of a window for the README: saved with the rig's screenshots every time, and
    as docs/screenshots/<name>.png when that is missing or TORVEX_UPDATE_SCREENSHOTS is 1 (a
    caret or a meter position differs from run to run; the tree stays as committed)."""
    shot = session.screenshot(name, hwnd)
    target = rig.source_dir() / "docs" / "screenshots" / f"{name}.png"
    if not target.exists() or os.environ.get("TORVEX_UPDATE_SCREENSHOTS") == "1":
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(shot, target)
    return shot


class DialogTestCase(rig.WineTestCase):
    """Starting an image, reading its boxes and watching it end."""

    def sample_image(self, *options, name="sfx.exe", files=SAMPLE):
        return self.image(f"{write_tree(self.work / 'in', files)}/", *options, name=name)

    def start(self, image, *args):
        program = self.wine.run_program(image, *args)
        return program, self.wine.main_dialog()

    def start_with_environment(self, image, tmp=None, temp=None, *args):
        """Starts image from cmd.exe with TMP and TEMP set to these values (None: unset), since
        Wine takes both from the registry rather than from the Linux environment. The image's
        path must hold no blank."""
        line = f"set TMP={tmp or ''}&& set TEMP={temp or ''}&& {rig.wine_path(image)}"
        line += "".join(f" {a}" for a in args)
        program = self.wine.run_program(Path("cmd"), "/c", line, cwd=self.work, name=Path(image).stem)
        return program, self.wine.main_dialog()

    def expect_box(self, text, icon=rig.ICON_NONE, buttons=("OK",), owner=None, timeout=30):
        box = self.wine.wait_message_box(timeout=timeout)
        self.assertEqual(box.text, text)
        self.assertEqual(box.icon, icon)
        self.assertEqual(box.buttons, list(buttons))
        if owner is not None:
            self.assertEqual(box.owner, owner)
        return box

    def close_box(self, text, icon=rig.ICON_NONE, owner=None, timeout=30):
        self.wine.press(self.expect_box(text, icon, owner=owner, timeout=timeout), "OK")

    def exit_without_boxes(self, program, timeout=60, code=rig.EXIT_SUCCESS):
        """Waits for program to end, failing at the first message box it shows, and checks its
        exit code (None: any but success)."""
        deadline = time.monotonic() + timeout
        while program.running():
            box = self.wine.find_window(rig.CAPTION, cls="#32770", with_id=rig.MESSAGE_BOX_TEXT_ID)
            if box is not None:
                self.fail(f"unexpected message box: {self.wine.read_message_box(box['hwnd']).text!r}")
            if time.monotonic() > deadline:
                break
            time.sleep(0.2)
        if code is None:
            self.assertNotEqual(program.wait_exit(), rig.EXIT_SUCCESS, "a failure ends with its own code")
        else:
            self.assertEqual(program.wait_exit(), code)

    def unzipped(self, dialog, folder, count):
        """Unzip into folder, the report box closed; returns the files found there."""
        dialog.set_text(FIELD, rig.wine_path(folder))
        dialog.click(UNZIP)
        text = f"{count} file(s) unzipped successfully"
        self.close_box(text, owner=dialog.hwnd)
        self.assertEqual(dialog.text(STATUS), text)
        return tree_of(folder)


class OpeningTest(DialogTestCase):
    """What the dialog shows before anything is pressed."""

    def test_idle_dialog(self):
        program, dialog = self.start(self.sample_image())
        controls = dialog.controls()
        self.assertEqual(dialog.title, "Torvex Self-Extractor - sfx.exe")
        self.assertEqual(dialog.text(INFO), INFO_TEXT.format("sfx.exe"))
        self.assertIn(BROWSE, controls, "Wine has the three shell functions and a folder browser")
        self.assertFalse(dialog.visible(METER))
        self.assertTrue(dialog.visible(STATUS))
        self.assertEqual(dialog.text(STATUS), "")
        self.assertFalse(dialog.visible(111), "no command to open after unzipping")
        self.assertFalse(dialog.checked(OVERWRITE))
        self.assertTrue(controls[UNZIP].default)
        save_doc_screenshot(self.wine, "main-dialog", dialog.hwnd)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)

    def test_overwrite_option_ticks_the_checkbox(self):
        program, dialog = self.start(self.sample_image("--overwrite"))
        self.assertTrue(dialog.checked(OVERWRITE))
        dialog.click(CLOSE)
        program.wait_exit()

    def test_info_text_names_files_of_up_to_24_characters(self):
        for name, shown in (("abcdefghijklmnopqrst.exe", "abcdefghijklmnopqrst.exe"),
                            ("abcdefghijklmnopqrstu.exe", "this self-extractor file")):
            with self.subTest(name=name, length=len(name)):
                program, dialog = self.start(self.sample_image(name=name))
                self.assertEqual(dialog.text(INFO), INFO_TEXT.format(shown))
                self.assertEqual(dialog.title, f"Torvex Self-Extractor - {name}")
                dialog.click(HELP)
                self.close_box(HELP_TEXT.format(name), owner=dialog.hwnd)
                dialog.click(CLOSE)
                program.wait_exit()

    def test_title(self):
        cases = (((), "Torvex Self-Extractor - sfx.exe"),
                 (("--caption", "Acme Setup"), "Torvex Self-Extractor - sfx.exe"),
                 (("--setup-title", "--caption", "Acme Setup"), "Acme Setup"),
                 (("--setup-title",), "Setup"))
        for options, title in cases:
            with self.subTest(options=options):
                program, dialog = self.start(self.sample_image(*options))
                self.assertEqual(dialog.title, title)
                dialog.click(CLOSE)
                program.wait_exit()

    def test_folder_field_defaults(self):
        image = self.sample_image()
        cases = (("D:\\T1\\", "E:\\T2", "D:\\T1"),       # TMP first, its closing backslash cut
                 (None, "E:\\T2\\", "E:\\T2"),            # no TMP: TEMP
                 ("", "C:\\", "C:\\"),                     # a drive root keeps its backslash
                 (None, None, "C:\\windows\\TEMP"))        # neither: the Windows folder's TEMP
        for tmp, temp, shown in cases:
            with self.subTest(tmp=tmp, temp=temp):
                program, dialog = self.start_with_environment(image, tmp, temp)
                self.assertEqual(dialog.text(FIELD), shown)
                dialog.click(CLOSE)
                self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)

    def test_header_folder_wins_and_dot_is_the_program_folder(self):
        program, dialog = self.start(self.sample_image("--folder", "C:\\Given"))
        self.assertEqual(dialog.text(FIELD), "C:\\Given")
        dialog.click(CLOSE)
        program.wait_exit()
        program, dialog = self.start(self.sample_image("--folder", ".", name="dot.exe"))
        self.assertEqual(dialog.text(FIELD).lower(), rig.wine_path(self.work).lower())
        dialog.click(CLOSE)
        program.wait_exit()

    def test_help_and_about(self):
        program, dialog = self.start(self.sample_image())
        dialog.click(HELP)
        self.close_box(HELP_TEXT.format("sfx.exe"), owner=dialog.hwnd)
        dialog.click(ABOUT)
        box = self.wine.wait_message_box()
        self.assertEqual(box.text.split("\n")[0], ABOUT_FIRST_LINE)
        self.assertIn("Torvex Self-Extractor", box.text.split("\n")[1])
        self.assertEqual((box.icon, box.buttons, box.owner), (rig.ICON_NONE, ["OK"], dialog.hwnd))
        self.wine.press(box, "OK")
        self.assertTrue(dialog.enabled(UNZIP))
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)

    def test_browse_cancelled_keeps_the_field(self):
        program, dialog = self.start(self.sample_image("--folder", "C:\\Kept"))
        dialog.click(BROWSE)
        browser = self.wine.wait_window("*", cls="#32770", owner=dialog.hwnd, text_contains="Unzip to Folder:")
        self.wine.driver("click", browser["hwnd"], CLOSE, ";", "waitgone", browser["hwnd"])
        self.assertEqual(dialog.text(FIELD), "C:\\Kept")
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)


class UnzipTest(DialogTestCase):

    def test_unzip_reports_and_enter_then_presses_close(self):
        program, dialog = self.start(self.sample_image())
        out = self.work / "out"
        self.assertEqual(self.unzipped(dialog, out, 2), SAMPLE)
        controls = dialog.controls()
        self.assertFalse(controls[UNZIP].default)
        self.assertTrue(controls[CLOSE].default)
        self.assertTrue(dialog.enabled(UNZIP))
        self.assertFalse(dialog.visible(METER))
        # A second Unzip runs again; the existing files are asked about.
        dialog.click(UNZIP)
        box = self.expect_box("File " + rig.wine_path(out / "docs" / "guide.txt") +
                              " already exists.  Overwrite file?", buttons=("Yes", "No", "Cancel"))
        self.wine.press(box, "No")
        box = self.expect_box("File " + rig.wine_path(out / "readme.txt") +
                              " already exists.  Overwrite file?", buttons=("Yes", "No", "Cancel"))
        self.wine.press(box, "No")
        self.close_box("0 file(s) unzipped successfully")
        dialog.key(FIELD, "RETURN")
        self.assertEqual(program.wait_exit(), 0)

    def test_empty_folder_is_refused_with_message_17(self):
        program, dialog = self.start(self.sample_image())
        dialog.set_text(FIELD, "")
        dialog.click(UNZIP)
        self.close_box(NO_FOLDER, rig.ICON_ERROR, owner=dialog.hwnd)
        self.assertTrue(dialog.enabled(UNZIP))
        self.assertEqual(dialog.text(STATUS), "")
        self.assertTrue(dialog.controls()[CLOSE].default)
        self.assertEqual(self.unzipped(dialog, self.work / "out", 2), SAMPLE)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)

    def test_relative_folder_lies_in_the_program_folder(self):
        program, dialog = self.start(self.sample_image())
        dialog.set_text(FIELD, "unpacked")
        dialog.click(UNZIP)
        self.close_box("2 file(s) unzipped successfully")
        self.assertEqual(tree_of(self.work / "unpacked"), SAMPLE)
        dialog.click(CLOSE)
        program.wait_exit()


class AutomaticModeTest(DialogTestCase):

    def test_auto_option_with_a_folder(self):
        out = self.work / "out dir"
        program = self.wine.run_program(self.sample_image(), "-auto", rig.wine_path(out))
        # No wait for the dialog: a loaded machine may see the program unzip and close before
        # the driver has looked for its window.
        self.exit_without_boxes(program)
        self.assertEqual(tree_of(out), SAMPLE)

    def test_auto_flag_of_the_image(self):
        out = self.work / "out"
        program = self.wine.run_program(self.sample_image("--auto", "--folder", rig.wine_path(out)))
        self.exit_without_boxes(program)
        self.assertEqual(tree_of(out), SAMPLE)

    def test_noauto_option_turns_the_flag_off(self):
        out = self.work / "out"
        program, dialog = self.start(self.sample_image("--auto", "--folder", rig.wine_path(out)), "-noauto")
        time.sleep(1)
        self.assertFalse(out.exists())
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)

    def test_without_a_usable_folder_it_says_so_and_waits(self):
        # No TMP, no TEMP, and a file where the Windows folder's TEMP would be.
        windows_temp = self.wine.prefix / "drive_c" / "windows" / "temp"
        moved = windows_temp.with_name("temp-moved-by-test")
        windows_temp.rename(moved)
        try:
            windows_temp.write_text("a file, not a folder")
            program, dialog = self.start_with_environment(self.sample_image("--auto"))
            self.close_box(NO_FOLDER, rig.ICON_ERROR, owner=dialog.hwnd)
            self.assertEqual(dialog.text(FIELD), "")
            self.assertTrue(dialog.enabled(UNZIP))
            out = self.work / "out"
            dialog.set_text(FIELD, rig.wine_path(out))
            dialog.click(UNZIP)
            self.exit_without_boxes(program)
            self.assertEqual(tree_of(out), SAMPLE)
        finally:
            windows_temp.unlink()
            moved.rename(windows_temp)


if __name__ == "__main__":
    unittest.main()
