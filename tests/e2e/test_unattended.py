"""Unattended and installer use under Wine: the exit code of every way a run ends (README's
table, row by row), silent runs that show no window of any kind, the policies for existing
files, the password and the log of the command line, and images that unzip into a private
temporary folder, run a command there, wait for it and clean up.

A silent run is watched while it lasts: the driver lists the windows every few tenths of a
second, and a window of the program's (its dialog, a box) fails the test; a box would also
keep the program from ending, which wait_exit would report.

Damaged images are built ones with bytes changed behind archiveStart, outside the image check.
"""

import shutil
import struct
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_extract import local_entries, patched  # noqa: E402
from test_run_command import parse_record, place_recorder  # noqa: E402
from zip_cipher import refused_password  # noqa: E402

SUCCESS, PATH_NOT_FOUND, ACCESS_DENIED, INVALID_DATA = 0, 3, 5, 13
NOT_SUPPORTED, INVALID_PASSWORD, INVALID_NAME, FILENAME_TOO_LONG, CANCELLED = 50, 86, 123, 206, 1223
FILE_NOT_FOUND, SHARING_VIOLATION = 2, 32
METHOD_BZIP2 = 12
SWITCHES_HELP_START = "Switches (in any case, - or /):\n-silent  no window"


def write_files(folder):
    """a.txt, b.txt and sub/c.txt, stored in this order by sfxbuild (which sorts by name)."""
    (folder / "sub").mkdir(parents=True, exist_ok=True)
    (folder / "a.txt").write_text("first file\n")
    (folder / "b.txt").write_text("second file\n" * 50)
    (folder / "sub" / "c.txt").write_text("third file\n")
    return folder


class UnattendedTestCase(rig.WineTestCase):

    def files(self):
        return write_files(self.work / "files")

    def silent(self, image, *args, env=None, timeout=30, line=None):
        """Runs image with args (or with exactly the command line tail `line`) and returns its
        exit code; fails when a window of the program shows while it runs."""
        if line is None:
            program = self.wine.run_program(image, *args, env=env)
        else:
            program = self.wine.launch(f'"{rig.wine_path(image)}" {line}', env=env)
        deadline = time.monotonic() + timeout
        while program.running() and time.monotonic() < deadline:
            shown = [w for w in self.wine.windows()
                     if w["class"] == "#32770" or rig.CAPTION in w["title"]]
            self.assertEqual(shown, [], "a silent run showed a window")
            time.sleep(0.2)
        return program.wait_exit(timeout=timeout)

    def log_lines(self, log):
        return Path(log).read_bytes().decode("latin-1").split("\r\n")[:-1]


class ExitCodeTest(UnattendedTestCase):
    """Each row of the table of exit codes, silent where the row has no window of its own."""

    def test_everything_unzipped_is_0_silent_and_in_automatic_mode(self):
        image = self.image(f"{self.files()}/")
        out = self.work / "out"
        self.assertEqual(self.silent(image, "-silent", "-auto", rig.wine_path(out)), SUCCESS)
        self.assertEqual((out / "sub" / "c.txt").read_text(), "third file\n")
        program = self.wine.run_program(image, "-auto", rig.wine_path(self.work / "out2"))
        self.assertEqual(program.wait_exit(), SUCCESS)
        self.assertEqual((self.work / "out2" / "b.txt").read_text(), "second file\n" * 50)

    def test_info_and_help_are_0(self):
        image = self.image(f"{self.files()}/", "--info", "about this")
        for args, text in ((["-info"], "about this"), (["-silent", "-?"], None)):
            with self.subTest(args=args):
                program = self.wine.run_program(image, *args)
                box = self.wine.wait_message_box()
                if text:
                    self.assertEqual(box.text, text)
                else:
                    self.assertTrue(box.text.startswith(SWITCHES_HELP_START), box.text)
                self.wine.press(box, "OK")
                self.assertEqual(program.wait_exit(), SUCCESS)

    def test_cancelled_is_1223(self):
        files = self.files()
        with self.subTest("dialog closed without unzipping"):
            program = self.wine.run_program(self.image(f"{files}/"))
            self.wine.main_dialog().click(2)
            self.assertEqual(program.wait_exit(), CANCELLED)
        with self.subTest("start-up question answered No"):
            program = self.wine.run_program(self.image(f"{files}/", "--startup", "Go on?", "--ask", name="ask.exe"))
            self.wine.press(self.wine.wait_message_box(), "No")
            self.assertEqual(program.wait_exit(), CANCELLED)
        with self.subTest("Cancel at an overwrite question"):
            out = self.work / "out"
            out.mkdir()
            (out / "a.txt").write_text("mine")
            program = self.wine.run_program(self.image(f"{files}/", name="ow.exe"), "-auto", rig.wine_path(out))
            self.wine.press(self.wine.wait_message_box(), "Cancel")
            self.assertEqual(program.wait_exit(), CANCELLED)
            self.assertEqual((out / "a.txt").read_text(), "mine")

    def test_damaged_entry_is_13_and_the_files_before_it_stay(self):
        image = self.image(f"{self.files()}/", "--level", "0")

        def damage(data, config):
            second = local_entries(data)[1]
            data[second.data_offset + 3] ^= 0xFF

        out = self.work / "out"
        log = self.work / "run.log"
        damaged = patched(image, damage, "damaged.exe")
        self.assertEqual(self.silent(damaged, "-silent", f"-log:{rig.wine_path(log)}", "-auto", rig.wine_path(out)),
                         INVALID_DATA)
        self.assertEqual((out / "a.txt").read_text(), "first file\n")
        self.assertFalse((out / "sub").exists(), "nothing behind the damaged entry")
        lines = self.log_lines(log)
        self.assertTrue(lines[0].startswith("unzipped ") and lines[0].endswith("\\out\\a.txt"), lines)
        self.assertTrue(lines[1].startswith("failed   ZIP damaged: file "), lines)
        self.assertTrue(lines[2].startswith("exit 13: "), lines)
        self.assertEqual(len(lines), 3)

    def test_damaged_image_is_13_without_a_box(self):
        image = self.image(f"{self.files()}/")

        def damage(data, config):
            data[config.at + 32] ^= 0x40   # a reserved byte of the configuration block: the image check finds it

        self.assertEqual(self.silent(patched(image, damage, "bad.exe"), "-silent"), INVALID_DATA)

    def test_wrong_or_missing_password_is_86_and_nothing_is_written(self):
        secret = self.work / "secret.txt"
        secret.write_text("open sesame\n")
        image = self.image(f"{self.files()}/", "--password-file", secret)
        for number, (words, code) in enumerate(((f"-password:{refused_password(image)}", INVALID_PASSWORD),
                                                 ("", INVALID_PASSWORD),
                                                 ('-password:"open sesame"', SUCCESS))):
            with self.subTest(words=words):
                out = self.work / f"out{number}"
                line = f'-silent {words} -auto "{rig.wine_path(out)}"'
                self.assertEqual(self.silent(image, line=line), code)
                if code == SUCCESS:
                    self.assertEqual((out / "a.txt").read_text(), "first file\n")
                else:
                    self.assertEqual(list(out.rglob("*.txt")), [], "nothing written")

    def test_unsupported_method_is_50(self):
        image = self.image(f"{self.files()}/", "--level", "0")

        def bzip2(data, config):
            struct.pack_into("<H", data, local_entries(data)[0].offset + 8, METHOD_BZIP2)

        out = self.work / "out"
        self.assertEqual(self.silent(patched(image, bzip2, "bz.exe"), "-silent", "-auto", rig.wine_path(out)),
                         NOT_SUPPORTED)

    def test_refused_name_is_123_a_name_no_path_holds_206_and_a_long_path_unzips(self):
        image = self.image(f"{self.files()}/")

        def device(data, config):
            first = local_entries(data)[0]
            name_at = first.offset + 30
            assert bytes(data[name_at:name_at + 5]) == b"a.txt"
            data[name_at:name_at + 5] = b"AUX.t"

        out = self.work / "out"
        self.assertEqual(self.silent(patched(image, device, "device.exe"), "-silent", "-auto", rig.wine_path(out)),
                         INVALID_NAME)

        def past_every_path(data, config):
            struct.pack_into("<H", data, local_entries(data)[0].offset + 26, 0xFFFF)

        self.assertEqual(self.silent(patched(image, past_every_path, "long-name.exe"), "-silent", "-auto",
                                     rig.wine_path(out)), FILENAME_TOO_LONG)
        # A folder of 255 characters with "\\a.txt" behind it passes MAX_PATH: the long form
        # of the path takes it.
        deep = self.work / ("d" * (255 - len(rig.wine_path(self.work)) - 1))
        self.assertEqual(len(rig.wine_path(deep)), 255)
        self.assertEqual(self.silent(image, "-silent", "-auto", rig.wine_path(deep)), 0)
        self.assertTrue((deep / "a.txt").is_file())

    def test_target_that_cannot_be_written_gives_the_calls_error(self):
        image = self.image(f"{self.files()}/")
        with self.subTest("a file held open by another program"):
            out = self.work / "held"
            out.mkdir()
            (out / "a.txt").write_text("busy")
            holder = self.wine.run_program(self.wine.driver_exe, "hold", rig.wine_path(out / "a.txt"), "--for",
                                           60000, name="holder")
            deadline = time.monotonic() + 30
            while "held" not in Path(holder.log_path).read_text(errors="replace"):
                self.assertTrue(holder.running() and time.monotonic() < deadline, "the holder did not open the file")
                time.sleep(0.2)
            try:
                self.assertEqual(self.silent(image, "-silent", "-overwrite", "-auto", rig.wine_path(out)),
                                 SHARING_VIOLATION)
            finally:
                holder.kill()
            self.assertEqual((out / "a.txt").read_text(), "busy")
        with self.subTest("a folder where the file goes"):
            out = self.work / "folder"
            (out / "a.txt").mkdir(parents=True)
            self.assertEqual(self.silent(image, "-silent", "-overwrite", "-auto", rig.wine_path(out)), ACCESS_DENIED)

    def test_command_that_does_not_start_gives_the_shells_error(self):
        image = self.image(f"{self.files()}/", "--run", "missing.exe")
        out = self.work / "out"
        self.assertEqual(self.silent(image, "-silent", "-auto", rig.wine_path(out)), FILE_NOT_FOUND)
        self.assertTrue((out / "a.txt").exists())


class SilentPolicyTest(UnattendedTestCase):
    """An existing file under each policy: the image's, the command line's, none."""

    CASES = [
        # image options, command line, replaced?
        ([], ["-silent"], False),
        ([], ["-silent", "-overwrite"], True),
        ([], ["/SILENT", "-skip"], False),
        (["--overwrite"], ["-silent"], True),
        (["--overwrite"], ["-silent", "-skip"], False),
        (["--skip-existing"], ["-silent"], False),
        (["--skip-existing"], ["-silent", "-overwrite"], True),
        (["--silent", "--overwrite"], [], True),
        (["--silent"], [], False),
    ]

    def test_existing_file_under_each_policy(self):
        files = self.files()
        for number, (options, args, replaced) in enumerate(self.CASES):
            with self.subTest(options=options, args=args):
                image = self.image(f"{files}/", *options, name=f"p{number}.exe")
                out = self.work / f"out{number}"
                out.mkdir()
                (out / "a.txt").write_text("mine")
                log = self.work / f"p{number}.log"
                code = self.silent(image, *args, f"-log:{rig.wine_path(log)}", "-auto", rig.wine_path(out))
                self.assertEqual(code, SUCCESS)
                self.assertEqual((out / "a.txt").read_text(), "first file\n" if replaced else "mine")
                self.assertEqual((out / "b.txt").read_text(), "second file\n" * 50)
                lines = self.log_lines(log)
                self.assertEqual(lines[0].split()[0], "unzipped" if replaced else "kept", lines)
                self.assertEqual(lines[-1].split(":")[0], "exit 0")

    def test_image_silence_is_off_with_noauto(self):
        image = self.image(f"{self.files()}/", "--silent")
        program = self.wine.run_program(image, "-noauto")
        self.wine.main_dialog().click(2)
        self.assertEqual(program.wait_exit(), CANCELLED)


class TempFolderTest(UnattendedTestCase):
    """--run setup.exe --temp --wait: unzip into a fresh private folder under TEMP, start
    setup.exe there, pass its exit code on, leave nothing behind."""

    def installer(self, *options, name="setup-sfx.exe"):
        files = self.files()
        place_recorder(self.wine, files / "setup.exe")
        return self.image(f"{files}/", "--run", "setup.exe", "--run-args", "/q", "--temp", "--wait", *options,
                          name=name)

    def unix(self, windows_path):
        """The Linux path of a path a program under Wine sees."""
        drive, rest = windows_path[0].lower(), windows_path[3:]
        return (Path(self.wine.prefix) / "dosdevices" / f"{drive}:").joinpath(*rest.split("\\")).resolve()

    def records(self, log, count):
        found = Path(log).read_text(encoding="utf-8").splitlines() if Path(log).exists() else []
        self.assertEqual(len(found), count, found)
        return [parse_record(line) for line in found]

    def env(self, log, code=7, sleep=0):
        return {"TVXRECORDER_LOG": rig.wine_path(log), "TVXRECORDER_EXIT": str(code),
                "TVXRECORDER_SLEEP": str(sleep)}

    def test_runs_in_its_folder_returns_its_code_and_leaves_nothing(self):
        image = self.installer()
        log = self.work / "setup.log"
        self.assertEqual(self.silent(image, "-silent", env=self.env(log)), 7)
        (record,) = self.records(log, 1)
        folder = record["folder"]
        self.assertRegex(folder, r"\\tvx[0-9a-f]{16}$")
        self.assertEqual(record["line"], f'"{folder}\\setup.exe" /q')
        temp = self.unix(folder)
        self.assertFalse(temp.exists(), "the folder is removed")
        self.assertEqual(sorted(p.name for p in temp.parent.glob("tvx*")), [], "nothing left in TEMP")

    def test_dialog_mode_also_waits_and_cleans_up(self):
        image = self.installer("--auto", name="auto.exe")
        log = self.work / "setup.log"
        program = self.wine.run_program(image, env=self.env(log, code=0))
        self.assertEqual(program.wait_exit(), SUCCESS)
        (record,) = self.records(log, 1)
        self.assertFalse(self.unix(record["folder"]).exists())

    def test_two_at_once_do_not_meet(self):
        image = self.installer()
        log = self.work / "setup.log"
        programs = [self.wine.run_program(image, "-silent", env=self.env(log, sleep=1500)) for _ in range(2)]
        self.assertEqual([p.wait_exit() for p in programs], [7, 7])
        folders = {r["folder"] for r in self.records(log, 2)}
        self.assertEqual(len(folders), 2, folders)
        for folder in folders:
            self.assertFalse(self.unix(folder).exists())

    def test_keep_keeps_the_folder(self):
        image = self.installer("--keep", name="keep.exe")
        log = self.work / "setup.log"
        self.assertEqual(self.silent(image, "-silent", env=self.env(log, code=0)), SUCCESS)
        (record,) = self.records(log, 1)
        temp = self.unix(record["folder"])
        try:
            self.assertEqual((temp / "sub" / "c.txt").read_text(), "third file\n")
        finally:
            shutil.rmtree(temp, ignore_errors=True)

    def test_variables_in_the_default_folder(self):
        files = self.files()
        place_recorder(self.wine, files / "where.exe")
        image = self.image(f"{files}/", "--folder", "%TEMP%\\myapp", "--run", "where.exe", "--wait")
        log = self.work / "where.log"
        self.assertEqual(self.silent(image, "-silent", env=self.env(log, code=0)), SUCCESS)
        (record,) = self.records(log, 1)
        self.assertTrue(record["folder"].lower().endswith("\\temp\\myapp"), record["folder"])
        myapp = self.unix(record["folder"])
        try:
            self.assertEqual((myapp / "a.txt").read_text(), "first file\n")
        finally:
            shutil.rmtree(myapp, ignore_errors=True)

    def test_unknown_variable_is_refused(self):
        image = self.image(f"{self.files()}/", "--folder", "%NO_SUCH_VARIABLE_HERE%\\x")
        self.assertEqual(self.silent(image, "-silent"), INVALID_NAME)
        self.assertFalse((self.work / "%NO_SUCH_VARIABLE_HERE%").exists())


if __name__ == "__main__":
    unittest.main()
