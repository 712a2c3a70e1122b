"""UTF-8 names under Wine (ANSI code page 1252 here).

Archives whose names are UTF-8, made at test time by 7-Zip and Python's zipfile (which set flag
bit 11), by Info-ZIP zip (which stores the Linux names' bytes without the flag; sfxbuild marks
them) and by sfxbuild from a folder: every file comes out under its right name. A name with a
character that code page 1252 has no exact form for, and one with a fullwidth solidus (which a
best-fit conversion would turn into "/"), stop the run with message 32 naming the stored bytes,
and nothing is written for them or after them.
"""

import subprocess
import sys
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import tree_of, write_tree  # noqa: E402
from test_extract import CANNOT_CREATE_FOLDER, ExtractTestCase, folders_of, run_tool  # noqa: E402

FILES = {
    "R\u00e9sum\u00e9.txt": b"accents\r\n",
    "\u00dcber/Gr\u00fc\u00dfe \u20ac.txt": b"a folder, the sharp s and the euro sign\r\n",
    "plain.txt": b"ASCII\r\n",
}


def as_ansi_shows(name):
    """The stored UTF-8 bytes of name as a 1252 system shows them, byte by byte (the five bytes
    1252 leaves undefined show as the control characters of the same number)."""
    def one(byte):
        try:
            return bytes([byte]).decode("cp1252")
        except UnicodeDecodeError:
            return chr(byte)
    return "".join(one(b) for b in name.encode("utf-8"))


def seven_zip(source, archive):
    run_tool("7zz", "a", "-bd", "-tzip", archive, ".", cwd=source, stdout=subprocess.DEVNULL)


def info_zip(source, archive):
    run_tool("zip", "-q", "-r", archive, ".", cwd=source)


def python_zipfile(source, archive):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for path in sorted(source.rglob("*")):
            if path.is_file():
                z.write(path, path.relative_to(source).as_posix())


class Utf8NamesTest(ExtractTestCase):

    def test_names_of_each_tool_come_out_right(self):
        source = write_tree(self.work / "in", FILES)
        makers = {"7zz": seven_zip, "zip": info_zip, "zipfile": python_zipfile, "sfxbuild": None}
        for tool, make in makers.items():
            with self.subTest(tool=tool):
                folder = self.case_folder(tool)
                if make:
                    make(source, folder / "made.zip")
                inputs = folder / "made.zip" if make else f"{source}/"
                image = rig.build_image(folder / "sfx.exe", inputs, arch=self.wine.arch)
                out = folder / "out"
                try:
                    self.exit_without_boxes(self.run_auto(image, out))
                finally:
                    self.end_programs(tool)
                self.assertEqual(tree_of(out), FILES)
                self.assertEqual(folders_of(out), ["\u00dcber"])

    def test_names_without_an_exact_ansi_form_are_refused(self):
        # Japanese letters; a fullwidth solidus, which best fit would make "/"; a division
        # slash; a fullwidth reverse solidus leading up with "..".
        for name in ("\u65e5\u672c.txt", "a\uff0fb.txt", "a\u2215b.txt", "..\uff3cescape.txt"):
            with self.subTest(name=name):
                folder = self.case_folder(name.encode("unicode_escape").decode())
                archive = folder / "made.zip"
                with zipfile.ZipFile(archive, "w") as z:
                    z.writestr("first.txt", b"written before the name\n")
                    z.writestr(name, b"must not be written\n")
                    z.writestr("last.txt", b"never reached\n")
                self.assertTrue(zipfile.ZipFile(archive).infolist()[1].flag_bits & 0x800)
                image = rig.build_image(folder / "sfx.exe", archive, arch=self.wine.arch)
                out = folder / "out"
                try:
                    program = self.run_auto(image, out)
                    self.expect_failure(program, CANNOT_CREATE_FOLDER.format(as_ansi_shows(name)),
                                        code=rig.EXIT_INVALID_NAME)
                finally:
                    self.end_programs("refused")
                self.assertEqual(tree_of(out), {"first.txt": b"written before the name\n"})
                self.assertEqual(folders_of(out), [])
                self.assertEqual(sorted(p.name for p in folder.iterdir()), ["made.zip", "out", "sfx.exe"])
                self.assertEqual(list((self.wine.prefix / "drive_c").rglob("*escape*")), [])

    def test_builder_points_out_what_a_western_system_refuses(self):
        archive = self.work / "made.zip"
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("R\u00e9sum\u00e9.txt", b"taken\n")
            z.writestr("\u65e5\u672c.txt", b"refused\n")
        done = subprocess.run([str(rig.built_file("sfxbuild")), "create", str(self.work / "sfx.exe"), str(archive)],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        # Notes show the bytes of a name above ASCII as \xNN.
        self.assertEqual(done.stderr.splitlines(), [
            "sfxbuild: note: entry '\\xE6\\x97\\xA5\\xE6\\x9C\\xAC.txt' has a character that a Western system "
            "(code page 1252) has no exact form for; the self-extractor will refuse it there and stop"])


if __name__ == "__main__":
    unittest.main()
