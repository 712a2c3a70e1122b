"""Extraction under Wine, checked against archives made by tools nobody here wrote.

Archives of one sample tree are made at test time by Info-ZIP zip (stored, -1, -9, streamed to a
pipe so that every entry has a data descriptor, -P encrypted), by 7-Zip (deflate -mx=1 and -mx=9,
ZipCrypto) and by Python's zipfile (stored, deflated, streamed), made into images by sfxbuild
and unzipped by the stub in automatic mode: every file identical to its source, every
modification time that of its local header, folder entries and empty files created.

Then the overwrite question (Yes, No, Cancel, and none with the checkbox ticked) and the target
paths: a drive letter that names no drive, stored names that would lead out of the target folder,
and a 200-byte name. The damaged archives are in test_extract_damage.py.

Times: the rig runs every program with TZ=UTC, so the stub's local time is UTC, and the tools
here make their archives with TZ=UTC too: a local header's DOS time read as UTC is the
modification time the file must get, and lies within the 2 s of DOS granularity of the source's.
"""

import calendar
import dataclasses
import io
import os
import random
import re
import struct
import subprocess
import sys
import time
import unittest
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import (CLOSE, FIELD, OVERWRITE, UNZIP, DialogTestCase, save_doc_screenshot,  # noqa: E402
                         tree_of, write_tree)
from zip_cipher import refused_password  # noqa: E402

PASSWORD = "Tv-9 secret"
PROMPT_TITLE = "Torvex Self-Extractor - Password"
PROMPT_FIELD, PROMPT_OK = 402, 1

UNZIP_ABORTED = "Unzip Aborted"
OVERWRITE_QUESTION = "File {} already exists.  Overwrite file?"
INVALID_DRIVE = "Drive {} is not a valid drive, unzip operation cancelled."
CANNOT_CREATE = "Can't create output file: {}"
CANNOT_CREATE_FOLDER = "Could not create \"{}\" - unzip operation cancelled."

SFX_CRC_AFTER_HEADERS = 0x800
SFX_PASSWORD = 0x100
LOCAL_SIGNATURE = b"PK\x03\x04"
FLAG_DESCRIPTOR = 0x8
DESCRIPTOR_SIZE = 16
TOOL_ENV = {**os.environ, "TZ": "UTC"}


# ---- the image: configuration block and local records --------------------------------------

Config = rig.ImageConfig


@dataclasses.dataclass
class LocalEntry:
    """One local record of an image, where its fields and data lie (file offsets)."""
    offset: int              # of the signature
    flags: int
    method: int
    mod_time: int
    mod_date: int
    crc: int
    compressed_size: int
    uncompressed_size: int
    name: str
    data_offset: int
    end: int                 # behind the data and the descriptor

    FLAGS_AT, METHOD_AT, NAME_LENGTH_AT = 6, 8, 26

    @property
    def is_folder(self):
        return self.name.endswith(("/", "\\"))

    @property
    def mtime(self):
        """The DOS time and date of the header, as seconds since 1970 read as UTC."""
        t, d = self.mod_time, self.mod_date
        return calendar.timegm(((d >> 9) + 1980, (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63, (t & 31) * 2))


def local_entries(data):
    """The local records of an image, walked from archiveStart as the stub walks them."""
    entries, at = [], Config(data).archiveStart
    while data[at:at + 4] == LOCAL_SIGNATURE:
        (flags, method, mod_time, mod_date, crc, csize, usize, name_length,
         extra_length) = struct.unpack_from("<2xHHHHIIIHH", data, at + 4)
        name_at = at + 30
        data_at = name_at + name_length + extra_length
        end = data_at + csize + (DESCRIPTOR_SIZE if flags & FLAG_DESCRIPTOR else 0)
        entries.append(LocalEntry(at, flags, method, mod_time, mod_date, crc, csize, usize,
                                  bytes(data[name_at:name_at + name_length]).decode("latin-1"), data_at, end))
        at = end
    return entries


def patched(image, change, out):
    """A copy of image with change(data, config) applied to its bytes, written to out (a path,
    or a name beside image)."""
    data = bytearray(Path(image).read_bytes())
    change(data, Config(data))
    out = Path(image).parent / out
    out.write_bytes(bytes(data))
    return out


# ---- the sample tree and the archive makers -----------------------------------------------

def sample_files():
    """Files that reach the decoder's corners: empty, exactly one 2048-byte piece, text well
    beyond 64 KiB (meter marks), random bytes (stored deflate blocks), repeats far apart."""
    seeded = random.Random(4)
    noise = seeded.randbytes(70_000)
    words = [seeded.choice(["alpha", "beta", "gamma", "delta", "\r\n", " ", "torvex"]) for _ in range(20_000)]
    chunk = seeded.randbytes(3000)
    return {
        "readme.txt": b"Extracted by the end-to-end tests.\r\n" * 80,
        "empty.txt": b"",
        "exact.bin": seeded.randbytes(2048),
        "docs/guide.txt": "".join(words).encode(),
        "docs/deep/noise.bin": noise,
        "docs/deep/mixed.bin": (chunk + seeded.randbytes(9000)) * 3 + chunk,
    }


SAMPLE_FOLDERS = ("docs", "docs/deep", "emptydir", "docs/empty inside")
TOP_LEVEL = ("readme.txt", "empty.txt", "exact.bin", "docs", "emptydir")


def write_sample(folder):
    """The sample tree under folder, each file and folder with a time of its own (odd seconds
    among them, and a date before 2000); returns {relative name: bytes}."""
    files = sample_files()
    write_tree(folder, files)
    for name in SAMPLE_FOLDERS:
        (folder / name).mkdir(parents=True, exist_ok=True)
    stamp = calendar.timegm((1999, 12, 31, 23, 58, 59))
    for i, path in enumerate(sorted(folder.rglob("*"), reverse=True)):
        moment = stamp + i * 86_461 * 37
        os.utime(path, (moment, moment))
    return files


def run_tool(*command, cwd, stdout=None, input=None):
    try:
        done = subprocess.run([str(c) for c in command], cwd=cwd, env=TOOL_ENV, stdout=stdout,
                              stderr=subprocess.PIPE, input=input, timeout=120)
    except FileNotFoundError:
        raise rig.RigError(f"{command[0]} is missing: run tools/setup.sh") from None
    if done.returncode != 0:
        raise rig.RigError(f"{' '.join(map(str, command))} failed ({done.returncode}):\n"
                           f"{done.stderr.decode(errors='replace')}")
    return done


def info_zip(*options, comment=None):
    """zip -r; with a comment, -z takes it as the archive's comment (behind the end record)."""
    def make(source, archive):
        run_tool("zip", "-q", "-r", *options, *(["-z"] if comment else []), archive, *TOP_LEVEL, cwd=source,
                 input=comment)
    return make


def info_zip_streamed(*options):
    """zip writing to a pipe cannot go back to fill in the local sizes: every entry gets a data
    descriptor, and sfxbuild moves the sizes into the local headers."""
    def make(source, archive):
        archive.write_bytes(run_tool("zip", "-q", "-r", *options, "-", *TOP_LEVEL, cwd=source,
                                     stdout=subprocess.PIPE).stdout)
    return make


def seven_zip(*options):
    def make(source, archive):
        run_tool("7zz", "a", "-bd", "-tzip", *options, archive, *TOP_LEVEL, cwd=source, stdout=subprocess.DEVNULL)
    return make


class _Unseekable(io.RawIOBase):
    """A write-only stream without tell or seek, as zipfile meets a pipe."""

    def __init__(self):
        super().__init__()
        self.bytes = bytearray()

    def writable(self):
        return True

    def write(self, data):
        self.bytes += data
        return len(data)


def python_zipfile(compression, streamed=False):
    """zipfile with each entry's time given as UTC (ZipFile.write would take the process's own
    time zone); folders get entries of their own; every entry and the archive get a comment,
    which the walk steps over."""
    def make(source, archive):
        target = _Unseekable() if streamed else open(archive, "wb")
        with target, zipfile.ZipFile(target, "w", compression) as z:
            for path in sorted(source.rglob("*")):
                name = path.relative_to(source).as_posix() + ("/" if path.is_dir() else "")
                info = zipfile.ZipInfo(name, time.gmtime(path.stat().st_mtime)[:6])
                info.compress_type = compression
                info.comment = f"comment on {name}".encode()
                info.external_attr = (0o40755 << 16) | 0x10 if path.is_dir() else 0o100644 << 16
                z.writestr(info, b"" if path.is_dir() else path.read_bytes())
            z.comment = b"the archive's comment\r\n" * 10
            if streamed:
                z.close()
                archive.write_bytes(bytes(target.bytes))
    return make


@dataclasses.dataclass
class Recipe:
    name: str
    make: object
    encrypted: bool = False
    descriptors: bool = False     # every file entry carries a data descriptor


RECIPES = [
    Recipe("zip -0", info_zip("-0")),
    Recipe("zip -1", info_zip("-1")),
    Recipe("zip -9 -z", info_zip("-9", comment=b"a comment on the whole archive\n")),
    Recipe("zip -9 to a pipe", info_zip_streamed("-9"), descriptors=True),
    Recipe("zip -P", info_zip("-P", PASSWORD), encrypted=True),
    Recipe("7zz -mx=1", seven_zip("-mm=Deflate", "-mx=1")),
    Recipe("7zz -mx=9", seven_zip("-mm=Deflate", "-mx=9")),
    Recipe("7zz ZipCrypto", seven_zip("-mem=ZipCrypto", f"-p{PASSWORD}"), encrypted=True),
    Recipe("zipfile stored", python_zipfile(zipfile.ZIP_STORED)),
    Recipe("zipfile deflated", python_zipfile(zipfile.ZIP_DEFLATED)),
    Recipe("zipfile deflated streamed", python_zipfile(zipfile.ZIP_DEFLATED, streamed=True), descriptors=True),
]


def folders_of(folder):
    folder = Path(folder)
    return sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_dir())


# ---- test cases ---------------------------------------------------------------------------

class ExtractTestCase(DialogTestCase):
    """Running images in automatic mode and looking at what they wrote."""

    def run_auto(self, image, out):
        """Starts image with -auto out. The dialog may be gone before anybody looks for it."""
        return self.wine.run_program(image, "-auto", rig.wine_path(out))

    def case_folder(self, name):
        """A fresh folder for one case of a test, inside the test's work folder."""
        folder = self.work / re.sub(r"[^A-Za-z0-9_.-]+", "_", name)
        folder.mkdir()
        return folder

    def answer_prompt(self, password):
        """Types password into the password prompt and confirms it."""
        window = self.wine.wait_window(PROMPT_TITLE, cls="#32770")
        prompt = rig.Dialog(self.wine, window["hwnd"])
        prompt.type(PROMPT_FIELD, password)
        prompt.click(PROMPT_OK)

    def expect_failure(self, program, text, code=None):
        """The fatal box (caption, error icon, OK alone, owned by the main dialog, which stays
        while the box is open), then the program's end with no further box, and with the exit
        code (None: any but success)."""
        box = self.wine.wait_message_box(timeout=30)
        dialog = self.wine.main_dialog(timeout=1)
        self.assertEqual((box.caption, box.text, box.icon, box.buttons, box.owner),
                         (rig.CAPTION, text, rig.ICON_ERROR, ["OK"], dialog.hwnd))
        self.wine.press(box, "OK")
        self.exit_without_boxes(program, code=code)

    def assert_times_from_headers(self, image, out, names=None):
        """Every file named (all file entries by default) has its local header's time."""
        for entry in local_entries(Path(image).read_bytes()):
            if entry.is_folder or (names is not None and entry.name not in names):
                continue
            with self.subTest(entry=entry.name):
                self.assertEqual((out / entry.name).stat().st_mtime, entry.mtime)


class ArchiveRecipesTest(ExtractTestCase):

    def test_archives_of_other_tools(self):
        source = self.work / "in"
        files = write_sample(source)
        for recipe in RECIPES:
            with self.subTest(recipe=recipe.name):
                folder = self.case_folder(recipe.name)
                archive = folder / "made.zip"
                recipe.make(source, archive)
                image = rig.build_image(folder / "sfx.exe", archive, arch=self.wine.arch)
                entries = local_entries(image.read_bytes())
                self.assertIn("emptydir/", [e.name for e in entries], "the tool wrote folder entries")
                self.assertEqual(all(e.flags & 1 for e in entries if not e.is_folder and e.uncompressed_size),
                                 recipe.encrypted)
                if recipe.descriptors:
                    self.assertTrue(all(e.flags & FLAG_DESCRIPTOR for e in entries if not e.is_folder))
                out = folder / "out"
                try:
                    program = self.run_auto(image, out)
                    if recipe.encrypted:
                        self.answer_prompt(PASSWORD)
                    self.exit_without_boxes(program)
                finally:
                    self.end_programs(recipe.name)
                self.assertEqual(tree_of(out), files)
                self.assertEqual(folders_of(out), folders_of(source))
                self.assert_times_from_headers(image, out)
                for entry in entries:
                    if not entry.is_folder:
                        self.assertLessEqual(abs(entry.mtime - (source / entry.name).stat().st_mtime), 2,
                                             f"{entry.name}: the tool wrote its time in UTC")

    def test_header_times_are_local_times(self):
        image = self.image(f"{write_tree(self.work / 'in', {'a.txt': b'a', 'b.txt': b'b'})}/")
        a, b = local_entries(image.read_bytes())
        # b.txt gets a time no clock shows, 62 seconds in month 13 on day 0: it is set as 58
        # seconds on the first of December.
        year = b.mod_date >> 9
        odd_time = (b.mod_time & 0xFFE0) | 31
        odd_date = (year << 9) | (13 << 5)
        image = patched(image, lambda data, config: struct.pack_into("<HH", data, b.offset + 10, odd_time, odd_date),
                        "odd.exe")
        b_time = calendar.timegm((year + 1980, 12, 1, odd_time >> 11, (odd_time >> 5) & 63, 58))
        # Wine takes each program's time zone from its TZ; zones without summer time keep the
        # offset of the day the test runs on out of the result.
        for zone, hours_behind_utc in (("UTC", 0), ("EST5", 5), ("JST-9", -9)):
            with self.subTest(zone=zone):
                out = self.work / f"out-{zone}"
                try:
                    program = self.wine.run_program(image, "-auto", rig.wine_path(out), env={"TZ": zone})
                    self.exit_without_boxes(program)
                finally:
                    self.end_programs(zone)
                shift = hours_behind_utc * 3600
                self.assertEqual((out / "a.txt").stat().st_mtime, a.mtime + shift)
                self.assertEqual((out / "b.txt").stat().st_mtime, b_time + shift)


class OverwriteTest(ExtractTestCase):
    """Manual mode: the folder typed into the field, Unzip pressed, b.txt already there."""

    FILES = {"a.txt": b"first file\r\n" * 30, "b.txt": b"the new b\r\n" * 300, "c.txt": b"last file\r\n" * 40}
    OLD_B = b"the old b, kept unless the answer is Yes\n"
    OLD_TIME = calendar.timegm((2001, 2, 3, 4, 5, 6))

    def prepared(self, *options):
        """The image and a target folder in which b.txt already stands."""
        image = self.image(f"{write_tree(self.work / 'in', self.FILES)}/", *options)
        self.assertEqual([e.name for e in local_entries(image.read_bytes())], ["a.txt", "b.txt", "c.txt"])
        out = self.work / "out"
        write_tree(out, {"b.txt": self.OLD_B})
        os.utime(out / "b.txt", (self.OLD_TIME, self.OLD_TIME))
        return image, out

    def start_unzip(self, image, out):
        program, dialog = self.start(image)
        dialog.set_text(FIELD, rig.wine_path(out))
        dialog.click(UNZIP)
        return program, dialog

    def test_question_and_its_three_answers(self):
        image, _ = self.prepared()
        old = {"b.txt": self.OLD_B}
        cases = (("Yes", "3 file(s) unzipped successfully", self.FILES),
                 ("No", "2 file(s) unzipped successfully", {**self.FILES, **old}),
                 ("Cancel", None, {"a.txt": self.FILES["a.txt"], **old}))
        for answer, report, expected in cases:
            with self.subTest(answer=answer):
                out = self.work / f"out-{answer}"
                write_tree(out, old)
                os.utime(out / "b.txt", (self.OLD_TIME, self.OLD_TIME))
                try:
                    program, dialog = self.start_unzip(image, out)
                    box = self.wine.wait_message_box()
                    target = rig.wine_path(out) + "\\b.txt"
                    self.assertEqual((box.text, box.buttons, box.icon, box.default, box.owner),
                                     (OVERWRITE_QUESTION.format(target), ["Yes", "No", "Cancel"],
                                      rig.ICON_NONE, "Yes", dialog.hwnd))
                    doc = rig.source_dir() / "docs" / "screenshots" / "overwrite-question.png"
                    if not doc.exists():
                        save_doc_screenshot(self.wine, "overwrite-question", box.hwnd)
                    self.wine.press(box, answer)
                    if report is None:
                        # Cancel ends the run with nothing more written, then the dialog.
                        self.exit_without_boxes(program, code=rig.EXIT_CANCELLED)
                    else:
                        self.close_box(report, owner=dialog.hwnd)
                        dialog.click(CLOSE)
                        self.assertEqual(program.wait_exit(), 0)
                finally:
                    self.end_programs(answer)
                self.assertEqual(tree_of(out), expected)
                if answer == "Yes":
                    self.assert_times_from_headers(image, out)
                else:
                    self.assertEqual((out / "b.txt").stat().st_mtime, self.OLD_TIME)

    def test_folder_standing_where_the_file_goes(self):
        # A folder counts as there: the question comes, and Yes meets a file that cannot be
        # created.
        image, _ = self.prepared()
        out = self.work / "out-folder"
        (out / "b.txt").mkdir(parents=True)
        program, dialog = self.start_unzip(image, out)
        target = rig.wine_path(out) + "\\b.txt"
        box = self.wine.wait_message_box()
        self.assertEqual(box.text, OVERWRITE_QUESTION.format(target))
        self.wine.press(box, "Yes")
        self.expect_failure(program, CANNOT_CREATE.format(target))
        self.assertEqual(tree_of(out), {"a.txt": self.FILES["a.txt"]})
        self.assertTrue((out / "b.txt").is_dir())

    def test_declined_encrypted_entry_is_not_decrypted(self):
        # Info-ZIP zip -P: No at the question skips the entry, encryption header and all, so
        # the wrong password typed (one the check byte refuses) is never tried against it.
        source = write_tree(self.work / "in", {"secret.txt": b"encrypted\n" * 30, "z.txt": b"plain\n"})
        archive = self.work / "made.zip"
        run_tool("zip", "-q", "-P", PASSWORD, archive, "secret.txt", cwd=source)
        run_tool("zip", "-q", archive, "z.txt", cwd=source)
        out = write_tree(self.work / "out", {"secret.txt": self.OLD_B})
        image = self.image(archive)
        program, dialog = self.start_unzip(image, out)
        self.answer_prompt(refused_password(image, stem="not the password"))
        box = self.wine.wait_message_box()
        self.assertEqual(box.text, OVERWRITE_QUESTION.format(rig.wine_path(out) + "\\secret.txt"))
        self.wine.press(box, "No")
        self.close_box("1 file(s) unzipped successfully", owner=dialog.hwnd)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(tree_of(out), {"secret.txt": self.OLD_B, "z.txt": b"plain\n"})

    def test_no_question_when_overwriting_is_chosen(self):
        image, _ = self.prepared()
        preset = self.image(f"{self.work / 'in'}/", "--overwrite", name="preset.exe")
        for name, exe, tick in (("checkbox ticked", image, True), ("--overwrite", preset, False)):
            with self.subTest(name):
                out = self.work / f"out-{exe.stem}"
                write_tree(out, {"b.txt": self.OLD_B})
                try:
                    program, dialog = self.start(exe)
                    if tick:
                        dialog.click(OVERWRITE)
                    self.assertTrue(dialog.checked(OVERWRITE))
                    self.assertEqual(self.unzipped(dialog, out, 3), self.FILES)
                    dialog.click(CLOSE)
                    self.assertEqual(program.wait_exit(), 0)
                finally:
                    self.end_programs(name)
                self.assert_times_from_headers(exe, out)


class TargetPathTest(ExtractTestCase):

    def test_drive_letter_that_names_no_drive(self):
        self.assertFalse(os.path.lexists(self.wine.prefix / "dosdevices" / "q:"), "Q: is not a drive of the prefix")
        image = self.sample_image()
        program = self.wine.run_program(image, "-auto", "Q:\\out")
        self.expect_failure(program, INVALID_DRIVE.format("Q"), code=15)  # ERROR_INVALID_DRIVE

    def test_names_leading_out_of_the_target_or_to_a_device_are_refused(self):
        cases = ("../evil.txt", "..\\evil.txt", "a/../../evil.txt", "/../evil.txt", "//evil.txt",
                 "C:/evil.txt", "C:evil.txt", "../evil/", "sub/CON", "aux.txt")
        for name in cases:
            with self.subTest(name=name):
                folder = self.case_folder(f"case {cases.index(name)}")
                archive = folder / "made.zip"
                with zipfile.ZipFile(archive, "w") as z:
                    z.writestr("first.txt", b"written before the bad name\n")
                    z.writestr(name, b"" if name.endswith("/") else b"must not be written\n")
                    z.writestr("last.txt", b"never reached\n")
                image = rig.build_image(folder / "sfx.exe", archive, arch=self.wine.arch)
                out = folder / "out"
                try:
                    program = self.run_auto(image, out)
                    self.expect_failure(program, CANNOT_CREATE_FOLDER.format(name), code=rig.EXIT_INVALID_NAME)
                finally:
                    self.end_programs(f"case {cases.index(name)}")
                self.assertEqual(tree_of(out), {"first.txt": b"written before the bad name\n"})
                self.assertEqual(folders_of(out), [])
                self.assertEqual(sorted(p.name for p in folder.iterdir()), ["made.zip", "out", "sfx.exe"])
                for outside in ("evil.txt", "evil"):
                    self.assertFalse(os.path.lexists(self.wine.prefix / "drive_c" / outside))

    def test_eight_bit_names_are_taken_in_the_ansi_code_page(self):
        # Info-ZIP zip stores a Linux file name's bytes as they are (no UTF-8 flag for bytes
        # that are not UTF-8); the stub hands them to the ANSI calls, code page 1252 here.
        source = self.work / "in"
        (source / "sub").mkdir(parents=True)
        (source / os.fsdecode(b"caf\xe9 \x80.txt")).write_bytes(b"eight-bit name\n")
        (source / "sub" / os.fsdecode(b"\xc4rger.txt")).write_bytes(b"second\n")
        archive = self.work / "made.zip"
        run_tool("zip", "-q", "-r", archive, ".", cwd=source)
        out = self.work / "out"
        program = self.run_auto(rig.build_image(self.work / "sfx.exe", archive, arch=self.wine.arch), out)
        self.exit_without_boxes(program)
        self.assertEqual(tree_of(out), {"caf\u00e9 \u20ac.txt": b"eight-bit name\n", "sub/\u00c4rger.txt": b"second\n"})

    def test_name_of_200_bytes(self):
        name = "n" * 196 + ".txt"
        archive = self.work / "long.zip"
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr(name, b"a name of 200 bytes\n")
        image = rig.build_image(self.work / "sfx.exe", archive, arch=self.wine.arch)
        # A short drive keeps the whole path (N:\out\ and the name) within 260 characters.
        self.wine.map_drive("N", self.work)
        try:
            program = self.wine.run_program(image, "-auto", "N:\\out")
            self.exit_without_boxes(program)
        finally:
            (self.wine.prefix / "dosdevices" / "n:").unlink()
        self.assertEqual(tree_of(self.work / "out"), {name: b"a name of 200 bytes\n"})

if __name__ == "__main__":
    unittest.main()
