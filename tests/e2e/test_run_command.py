"""Programs that the self-extractor starts, under Wine: the command opened after unzipping
(through the shell, in the target folder, with its parameters and the "Install" verb) and the
hand-off of the self-extractor file to the archiver registered under
HKEY_CLASSES_ROOT\\torvex\\shell\\open\\command (Run Torvex).

The programs started are copies of tvxrecorder.exe, which appends its command line and its
current folder to the file named like itself with ".log" behind it; the tests read there what
was really started, with which arguments, in which folder. Associations and the archiver are
written into the test prefix's registry with `wine reg add`.
"""

import re
import shutil
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import CLOSE, FIELD, STATUS, UNZIP, DialogTestCase, write_tree  # noqa: E402

COMMAND_CHECK, COMMAND_LINE, RUN_ARCHIVER = 111, 103, 113

WHEN_DONE = "When &done unzipping open: "
NO_ASSOCIATION = "Cannot use command file {}\nWindows does not have a program associated to run with it."
COMMAND_ERROR = "Error {} running command {}"
ARCHIVER_MISSING = ("Torvex not found on your system.\n\nTorvex is a Windows archive utility with built-in ZIP "
                    "and UNZIP and an easy drag-and-drop interface. You can get it from its maker's web site, "
                    "https://www.torvex.example/")
ARCHIVER_KEY = "HKCR\\torvex\\shell\\open\\command"
DOC_CLASS = "HKCR\\tvxrecdoc"   # the program of the extension ".tvxdoc"


def recorder(session):
    """The recording program built for the session's prefix, as its driver is."""
    return rig.built_file(session.arch.driver.replace("tvxdriver", "tvxrecorder"))


def place_recorder(session, path):
    """A copy of the recording program at path; returns path."""
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(recorder(session), path)
    return path


def parse_record(line):
    """{"line": ..., "folder": ...} of one record (its \\, \\t, \\r and \\n undone)."""
    fields = {}
    for pair in line.split("\t"):
        key, _, value = pair.partition("=")
        fields[key] = re.sub(r"\\(.)", lambda m: {"t": "\t", "r": "\r", "n": "\n"}.get(m[1], m[1]), value)
    return fields


def records(program, wait_for=1, timeout=15):
    """What the copy at `program` recorded: one {"line", "folder"} per start, waiting until at
    least `wait_for` are there (the program runs on its own, after the self-extractor)."""
    log = Path(str(program) + ".log")
    deadline = time.monotonic() + timeout
    while True:
        found = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
        if len(found) >= wait_for or time.monotonic() > deadline:
            return [parse_record(line) for line in found]
        time.sleep(0.1)


class RunTestCase(DialogTestCase):

    def unzip_then_command(self, dialog, folder, count):
        """Unzip into folder with the report box closed, after which the command runs and the
        dialog ends (so its status line is not read, unlike `unzipped`)."""
        dialog.set_text(FIELD, rig.wine_path(folder))
        dialog.click(UNZIP)
        self.close_box(f"{count} file(s) unzipped successfully", owner=dialog.hwnd)

    def assert_never_started(self, program):
        time.sleep(1)
        self.assertEqual(records(program, wait_for=0, timeout=0), [])


class CommandAfterUnzipTest(RunTestCase):
    """The command opens in the target folder once the files are unzipped, and the dialog ends."""

    def setup_image(self, *options):
        """An image of setup.exe (the recorder) and a readme."""
        source = self.work / "in"
        place_recorder(self.wine, source / "setup.exe")
        write_tree(source, {"readme.txt": b"read me\r\n"})
        return self.image(f"{source}/", *options)

    def test_automatic_unzip_starts_the_command_in_the_target_folder(self):
        out = self.work / "out"
        image = self.setup_image("--auto", "--run", "setup.exe")
        program = self.wine.run_program(image, "-auto", rig.wine_path(out))
        self.exit_without_boxes(program)
        started = records(out / "setup.exe")
        self.assertEqual(len(started), 1)
        self.assertEqual(started[0]["folder"], rig.wine_path(out))
        self.assertIn("setup.exe", started[0]["line"])
        self.assertEqual((out / "readme.txt").read_bytes(), b"read me\r\n")

    def test_manual_unzip_with_parameters(self):
        out = self.work / "out"
        image = self.setup_image("--run", "setup.exe", "--run-args", '/q "two words"')
        program, dialog = self.start(image)
        self.assertTrue(dialog.visible(COMMAND_CHECK))
        self.assertTrue(dialog.checked(COMMAND_CHECK))
        self.assertEqual(dialog.text(COMMAND_CHECK), WHEN_DONE + "setup.exe")
        self.assertEqual(dialog.text(COMMAND_LINE), "")
        self.unzip_then_command(dialog, out, 2)
        self.assertEqual(program.wait_exit(), 0, "the dialog ends once the command has started")
        started = records(out / "setup.exe")
        self.assertEqual(len(started), 1)
        self.assertEqual(started[0]["folder"], rig.wine_path(out))
        self.assertTrue(started[0]["line"].endswith(' /q "two words"'), started[0]["line"])

    def test_command_in_a_subfolder_of_the_target(self):
        # The shell gets the whole command; its folder part is looked up from the target folder.
        out = self.work / "out"
        source = self.work / "in"
        place_recorder(self.wine, source / "disk1" / "setup.exe")
        image = self.image(f"{source}/", "--run", "disk1\\setup.exe", "--run-args", "x")
        program, dialog = self.start(image)
        self.assertEqual(dialog.text(COMMAND_CHECK), WHEN_DONE)
        self.assertEqual(dialog.text(COMMAND_LINE), "disk1\\setup.exe", "11 characters go below the checkbox")
        self.unzip_then_command(dialog, out, 1)
        self.assertEqual(program.wait_exit(), 0)
        started = records(out / "disk1" / "setup.exe")
        self.assertEqual(len(started), 1)
        self.assertEqual(started[0]["folder"], rig.wine_path(out))
        self.assertTrue(started[0]["line"].endswith(" x"), started[0]["line"])

    def test_unticked_checkbox_opens_nothing_and_the_dialog_stays(self):
        out = self.work / "out"
        program, dialog = self.start(self.setup_image("--run", "setup.exe"))
        dialog.click(COMMAND_CHECK)
        self.assertFalse(dialog.checked(COMMAND_CHECK))
        self.unzipped(dialog, out, 2)
        self.assertTrue(program.running())
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)
        self.assert_never_started(out / "setup.exe")

    def test_image_without_a_command_hides_the_checkbox(self):
        program, dialog = self.start(self.setup_image())
        self.assertFalse(dialog.visible(COMMAND_CHECK))
        self.assertEqual(dialog.text(COMMAND_LINE), "")
        self.unzipped(dialog, self.work / "out", 2)
        self.assertTrue(program.running(), "nothing to open: the dialog stays")
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)

    def test_file_without_a_program_shows_message_46(self):
        out = self.work / "out"
        source = write_tree(self.work / "in", {"notes.nosuchext": b"no program opens this\r\n"})
        program, dialog = self.start(self.image(f"{source}/", "--run", "notes.nosuchext"))
        self.unzip_then_command(dialog, out, 1)
        self.close_box(NO_ASSOCIATION.format("notes.nosuchext"), icon=rig.ICON_ERROR, owner=dialog.hwnd)
        self.assertEqual(program.wait_exit(), 1155, "the dialog ends whether or not the command started")  # ERROR_NO_ASSOCIATION

    def test_command_that_cannot_start_shows_message_14(self):
        out = self.work / "out"
        source = write_tree(self.work / "in", {"readme.txt": b"the command is not in the archive\r\n"})
        program, dialog = self.start(self.image(f"{source}/", "--run", "missing.exe"))
        self.unzip_then_command(dialog, out, 1)
        self.close_box(COMMAND_ERROR.format(2, "missing.exe"), owner=dialog.hwnd)  # SE_ERR_FNF
        self.assertEqual(program.wait_exit(), 2)  # the shell's ERROR_FILE_NOT_FOUND


class AssociationTest(RunTestCase):
    """A document as the command: the program of its extension opens it, with the verb "Install"
    when the image asks for it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.opener = place_recorder(cls.wine, cls.wine.work_folder("opener") / "opener.exe")
        opener = rig.wine_path(cls.opener)
        cls.wine.reg_add("HKCR\\.tvxdoc", None, "tvxrecdoc")
        cls.wine.reg_add(DOC_CLASS + "\\shell\\open\\command", None, f'"{opener}" open "%1"')
        cls.wine.reg_add(DOC_CLASS + "\\shell\\Install\\command", None, f'"{opener}" install "%1"')

    def test_default_verb_and_install_verb(self):
        source = write_tree(self.work / "in", {"setup.tvxdoc": b"a document\r\n"})
        for verb, options in (("open", ()), ("install", ("--install-verb",))):
            with self.subTest(verb=verb):
                out = self.work / f"out-{verb}"
                before = len(records(self.opener, wait_for=0, timeout=0))
                image = self.image(f"{source}/", "--run", "setup.tvxdoc", "--run-args", "extra", *options,
                                   name=f"{verb}.exe")
                try:
                    program, dialog = self.start(image)
                    self.unzip_then_command(dialog, out, 1)
                    self.assertEqual(program.wait_exit(), 0)
                    started = records(self.opener, wait_for=before + 1)[before:]
                    self.assertEqual(len(started), 1)
                    line = started[0]["line"]
                    self.assertIn(f" {verb} ", line)
                    self.assertIn("setup.tvxdoc", line)
                    self.assertEqual(started[0]["folder"], rig.wine_path(out))
                finally:
                    self.end_programs(verb)


class ArchiverTest(RunTestCase):
    """Run Torvex with the archiver registered: the self-extractor's own path, quoted."""

    def archiver_image(self, folder_name="downloads"):
        source = write_tree(self.work / "in", {"readme.txt": b"hand me over\r\n"})
        folder = self.work / folder_name
        folder.mkdir()
        return self.image(f"{source}/", name=f"{folder_name}/sfx.exe")

    def register(self, value):
        self.wine.reg_add(ARCHIVER_KEY, None, value)

    def test_registered_archiver_receives_the_quoted_path(self):
        # (case, where the archiver lies, registry value with {0} for its path, expected program part)
        spaced = self.work / "Program Files" / "Torvex Archiver" / "archiver.exe"
        plain = self.work / "apps" / "archiver.exe"
        cases = [
            ("quoted path with blanks", spaced, '"{0}" "%1"', '"{0}"'),
            ("quoted path and other arguments", spaced, '"{0}" /open "%1"', '"{0}"'),
            ("unquoted path", plain, '{0} "%1"', "{0}"),
            ("value without a blank", plain, "{0}", "{0}"),
        ]
        image = self.archiver_image("My Downloads")
        for case, archiver, value, program_part in cases:
            with self.subTest(case=case):
                place_recorder(self.wine, archiver)
                Path(str(archiver) + ".log").unlink(missing_ok=True)
                self.register(value.format(rig.wine_path(archiver)))
                try:
                    program, dialog = self.start(image)
                    dialog.click(RUN_ARCHIVER)
                    self.assertEqual(program.wait_exit(), 0, "the dialog ends once the archiver started")
                    started = records(archiver)
                    self.assertEqual(len(started), 1)
                    self.assertEqual(started[0]["line"],
                                     program_part.format(rig.wine_path(archiver)) + f' "{rig.wine_path(image)}"')
                finally:
                    self.end_programs(case)

    def test_unquoted_path_with_a_blank_does_not_start_and_says_so(self):
        # The value is cut at its first blank; the program found there does not exist.
        archiver = place_recorder(self.wine, self.work / "Program Files" / "archiver.exe")
        self.register(f'{rig.wine_path(archiver)} "%1"')
        program, dialog = self.start(self.archiver_image())
        dialog.click(RUN_ARCHIVER)
        self.close_box(ARCHIVER_MISSING, owner=dialog.hwnd)
        self.assertTrue(program.running(), "the dialog stays")
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)
        self.assert_never_started(archiver)

    def test_shift_held_always_says_not_found(self):
        archiver = place_recorder(self.wine, self.work / "apps" / "archiver.exe")
        self.register(f'"{rig.wine_path(archiver)}" "%1"')
        program, dialog = self.start(self.archiver_image())
        # Shift goes down through the keyboard path to the dialog, which is in front, and is
        # held until the box has come. Wine takes the modifier keys back from the X server's
        # keyboard whenever the focus moves between windows, so nothing may move it between the
        # key and the click.
        self.wine.driver("realkey", "SHIFT", "--down")
        try:
            dialog.click(RUN_ARCHIVER)
            self.close_box(ARCHIVER_MISSING, owner=dialog.hwnd)
        finally:
            self.wine.driver("realkey", "SHIFT", "--up")
        self.assertTrue(program.running(), "the dialog stays")
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)
        self.assert_never_started(archiver)


class NoArchiverTest(RunTestCase):
    """Run Torvex without an archiver in the registry."""

    def test_message_27_and_the_dialog_stays(self):
        self.wine.reg_delete("HKCR\\torvex")
        source = write_tree(self.work / "in", {"readme.txt": b"nobody takes me\r\n"})
        program, dialog = self.start(self.image(f"{source}/"))
        dialog.click(RUN_ARCHIVER)
        box = self.expect_box(ARCHIVER_MISSING, owner=dialog.hwnd)
        self.wine.press(box, "OK")
        self.assertTrue(program.running())
        self.assertEqual(dialog.text(STATUS), "")
        # Unzip still works afterwards.
        self.unzipped(dialog, self.work / "out", 1)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
