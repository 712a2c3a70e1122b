"""Spanned sets under Wine, with the disks changed the way a person changes them: the program is
started from the floppy drive A:, and each disk goes in while the program waits at its prompt.

Drive A: is a floppy drive of the prefix (declared so in the registry before the session's
wineserver starts, see rig.TEMPLATE_RECIPE); a disk is a folder as `sfxbuild create --span`
writes it, its label in .windows-label. Putting a disk in asks Wine's mount manager to define
the drive again over that folder (rig.WineSession.insert_disk), which changes files and label
together; a folder without .windows-label is a disk without a label.

Sets come from `sfxbuild create --span`, and for the records that straddle disks from segments
cut here at chosen places, laid out as the builder lays them out (same names, same labels).
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import CLOSE, FIELD, UNZIP, DialogTestCase, tree_of, write_tree  # noqa: E402

PROGRAM = "SETUP.EXE"
INSERT_DISK = "Please insert disk {} in drive A:."
WRONG_DISK = "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number {}."
HEADER_CORRUPT = "Torvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
OVERWRITE_QUESTION = "File {} already exists.  Overwrite file?"
NO_OWNER = "0x00000000"
LABEL_FILE = ".windows-label"
LOCAL_SIGNATURE, SPANNING_SIGNATURE = b"PK\x03\x04", b"PK\x07\x08"

# A time of 2 s steps for every file, so that the DOS times of the archive keep them exactly.
BASE_TIME = 1_300_000_000


def seeded_files(seed, sizes):
    """{name: bytes}: random (incompressible) data of the sizes given, and a text file."""
    rng = random.Random(seed)
    files = {name: rng.randbytes(size) for name, size in sizes.items()}
    files["notes/readme.txt"] = b"".join(b"line %d of the notes\r\n" % i for i in range(300))
    return files


def label(disk, text):
    """Writes (text None: removes) the volume label of a disk folder."""
    path = Path(disk) / LABEL_FILE
    if text is None:
        path.unlink(missing_ok=True)
    else:
        path.write_text(text)


def local_records(stream, start):
    """(offset, name, data offset, data length) of each local record of a ZIP stream, walked from
    start up to the central directory."""
    records, at = [], start
    while stream[at:at + 4] == LOCAL_SIGNATURE:
        flags, csize, name_length, extra_length = struct.unpack_from("<2xH10xI4xHH", stream, at + 4)
        assert not flags & 8, "a record with a data descriptor"
        data_at = at + 30 + name_length + extra_length
        records.append((at, stream[at + 30:at + 30 + name_length].decode(), data_at, csize))
        at = data_at + csize
    return records


class SpannedSetCase(DialogTestCase):
    """A session with the floppy drive, and the steps of a person with a set of disks."""
    floppy = True

    def wait(self, seconds):
        """A wait for the program under test, stretched by what a start costs here."""
        return seconds + self.wine.start_cost

    def setUp(self):
        super().setUp()
        self.wine.insert_disk(None)  # every test starts with the drive empty

    def write_source(self, files):
        source = write_tree(self.work / "in", files)
        for n, name in enumerate(sorted(files)):
            moment = BASE_TIME + 7200 * n + 2 * n
            os.utime(source / name, (moment, moment))
        return source

    def exe_span(self, room=1536):
        """A disk size for .exe segments: the program and room bytes of archive on disk 1, so
        that the layout the cases expect holds whatever the stub's size."""
        return str(Path(rig.stub_path(self.wine.arch)).stat().st_size + room)

    def make_set(self, files, segments="exe", span=None, count=None):
        """The set `sfxbuild create --span` writes of files (disks of span, exe_span() unless
        given), as a list of disk folders. The builder runs in the session's zone, so that the
        DOS times it stores are read back unchanged."""
        span = span or self.exe_span()
        source = self.write_source(files)
        folder = self.work / "set"
        shutil.rmtree(folder, ignore_errors=True)
        command = [rig.built_file("sfxbuild"), "create", self.work / PROGRAM, f"{source}/",
                   "--stub", rig.stub_path(self.wine.arch), "--span", span, "--disks", folder,
                   "--segments", segments, "--quiet"]
        done = subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=120,
                              env={**os.environ, "TZ": self.zone})
        self.assertEqual(done.returncode, 0, done.stderr)
        disks = sorted(folder.iterdir(), key=lambda d: int(d.name[4:]))
        if count is not None:
            self.assertEqual(len(disks), count, "the set's disks")
        return disks

    def assert_unzipped(self, out, files):
        """Every file byte for byte, with its time."""
        self.assertEqual(tree_of(out), files)
        source = self.work / "in"
        for name in files:
            self.assertEqual((Path(out) / name).stat().st_mtime, (source / name).stat().st_mtime, name)

    def start(self, disk, *args):
        """Puts disk in and starts A:\\SETUP.EXE from it with args, as a person starts it from a
        floppy; returns the Program."""
        root = self.wine.insert_disk(disk)
        line = root + PROGRAM + "".join(f" {a}" for a in args)
        return self.wine.launch(line, cwd=self.work)

    def start_auto(self, disk, out):
        return self.start(disk, "-auto", rig.wine_path(out))

    def start_dialog(self, disk, out):
        program = self.start(disk)
        dialog = self.wine.main_dialog(timeout=self.wait(30))
        dialog.set_text(FIELD, rig.wine_path(out))
        dialog.click(UNZIP)
        return program, dialog

    def prompt(self, text, buttons, icon=rig.ICON_NONE, owner=None):
        box = self.wine.wait_message_box(timeout=self.wait(30))
        self.assertEqual((box.text, box.buttons, box.icon), (text, list(buttons), icon))
        if owner is not None:
            self.assertEqual(box.owner, owner)
        return box

    def swap(self, number, disk, owner=None):
        """Waits for the program to ask for disk `number`, puts `disk` in and presses OK."""
        box = self.prompt(INSERT_DISK.format(number), ("OK", "Cancel"), owner=owner)
        self.assertEqual(box.default, "OK")
        self.wine.insert_disk(disk)
        self.wine.press(box, "OK")

    def swap_through(self, disks, owner=None):
        """Answers the prompts for disks 2, 3, ... with the right disk each."""
        for number, disk in enumerate(disks[1:], 2):
            self.swap(number, disk, owner)


class SpannedSetTest(SpannedSetCase):
    # ---- the drive ------------------------------------------------------------------------

    def test_floppy_drive_as_programs_see_it(self):
        disk = write_tree(self.work / "disk", {"a.txt": b"a"})
        label(disk, "PKBACK# 001")
        other = write_tree(self.work / "other", {"b.txt": b"b"})
        label(other, "PKBACK# 002")
        # Before any disk: a removable drive (declared a floppy) showing an unlabelled disk.
        empty = self.wine.drive()
        self.assertEqual((empty["type"], empty.get("label")), ("removable", ""))
        self.wine.insert_disk(disk)
        seen = self.wine.drive()
        self.assertEqual((seen["type"], seen["label"], seen["folder"]), ("removable", "PKBACK# 001", str(disk)))
        # Wine's mount manager keeps the label it read when it defined the drive: a link
        # re-pointed from outside, or a label rewritten, shows only when the disk goes in again.
        self.wine.map_drive(rig.FLOPPY_DRIVE, other)
        self.assertEqual(self.wine.drive()["label"], "PKBACK# 001")
        self.wine.insert_disk(other)
        self.assertEqual(self.wine.drive()["label"], "PKBACK# 002")
        label(other, None)
        self.wine.insert_disk(other)
        self.assertEqual(self.wine.drive()["label"], "")


    # ---- whole sets -------------------------------------------------------------------------

    # Random data, so that the sizes on disk follow the sizes here: three disks of each naming.
    THREE_DISKS = {"exe": (None, {"big.bin": 52000, "sub/mid.bin": 15000, "sub/deep/small.bin": 900}),
                   "zip": ("30k", {"big.bin": 52000, "sub/mid.bin": 15000, "sub/deep/small.bin": 900})}

    def test_three_disk_sets_of_both_namings_unzip_byte_for_byte(self):
        for segments, (span, sizes) in self.THREE_DISKS.items():
            with self.subTest(segments=segments):
                try:
                    files = seeded_files(3, sizes)
                    disks = self.make_set(files, segments, span, count=3)
                    out = self.work / f"out-{segments}"
                    program = self.start_auto(disks[0], out)
                    # Disk 2 is asked for while disk 1 is still in the drive, then disk 3.
                    dialog = self.wine.main_dialog(timeout=self.wait(30))
                    self.swap_through(disks, owner=dialog.hwnd)
                    self.assertEqual(program.wait_exit(), 0)
                    self.assert_unzipped(out, files)
                finally:
                    self.end_programs(segments)

    # ---- the prompts --------------------------------------------------------------------------

    def test_disk_without_a_label(self):
        # Disk 2 goes in unlabelled: message 4. Ignore takes it as disk 2; Retry reads the label
        # again (still none: asked again), and once the disk is labelled and back, goes on.
        files = seeded_files(4, {"big.bin": 52000, "sub/mid.bin": 15000})
        disks = self.make_set(files, "exe", count=3)
        for answer in ("Ignore", "Retry"):
            with self.subTest(answer=answer):
                try:
                    label(disks[1], None)
                    out = self.work / f"out-{answer}"
                    program = self.start_auto(disks[0], out)
                    dialog = self.wine.main_dialog(timeout=self.wait(30))
                    self.swap(2, disks[1], owner=dialog.hwnd)
                    question = ("Abort", "Retry", "Ignore")
                    box = self.prompt(WRONG_DISK.format(2), question, rig.ICON_QUESTION, owner=dialog.hwnd)
                    if answer == "Retry":
                        self.wine.press(box, "Retry")
                        box = self.prompt(WRONG_DISK.format(2), question, rig.ICON_QUESTION)
                        label(disks[1], "PKBACK# 002")
                        self.wine.insert_disk(disks[1])
                    self.wine.press(box, answer)
                    if answer == "Ignore":
                        # The unlabelled disk is still in: asked for disk 3 with message 4.
                        box = self.prompt(WRONG_DISK.format(3), question, rig.ICON_QUESTION, owner=dialog.hwnd)
                        self.wine.insert_disk(disks[2])
                        self.wine.press(box, "Retry")
                    else:
                        self.swap(3, disks[2], owner=dialog.hwnd)
                    self.assertEqual(program.wait_exit(), 0)
                    self.assert_unzipped(out, files)
                finally:
                    self.end_programs(answer)

    def test_abort_and_cancel_at_start_up_end_the_program_quietly(self):
        # The program's own disk unlabelled (message 4, no owner yet: Abort), or labelled as
        # another disk of the set (message 1 for disk 1: Cancel).
        files = seeded_files(5, {"big.bin": 30000})
        disk = self.make_set(files, "exe", count=2)[0]
        cases = ((None, WRONG_DISK.format(1), ("Abort", "Retry", "Ignore"), rig.ICON_QUESTION, "Abort"),
                 ("PKBACK# 002", INSERT_DISK.format(1), ("OK", "Cancel"), rig.ICON_NONE, "Cancel"))
        for text, message, buttons, icon, answer in cases:
            with self.subTest(answer=answer):
                try:
                    label(disk, text)
                    program = self.start(disk)
                    box = self.prompt(message, buttons, icon, owner=NO_OWNER)
                    self.wine.press(box, answer)
                    self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)
                    self.assertIsNone(self.wine.find_window("*", cls="#32770"), "a window after the answer")
                finally:
                    self.end_programs(answer)

    def test_abort_and_cancel_during_a_run_end_it(self):
        # The run stops at the prompt for disk 2: no report, the dialog ends, the file that lay
        # wholly on disk 1 stays and the ones behind it never come. The disks hold the program
        # and 4 KiB of archive: room for all of a-first.bin on disk 1 however large the stub grows.
        files = seeded_files(6, {"a-first.bin": 2000, "b-big.bin": 60000, "c-last.bin": 3000})
        disks = self.make_set(files, "exe", self.exe_span(4096), count=3)
        for answer in ("Cancel", "Abort"):
            with self.subTest(answer=answer):
                try:
                    out = self.work / f"out-{answer}"
                    program, dialog = self.start_dialog(disks[0], out)
                    box = self.prompt(INSERT_DISK.format(2), ("OK", "Cancel"), owner=dialog.hwnd)
                    if answer == "Abort":
                        label(disks[1], None)
                        self.wine.insert_disk(disks[1])
                        self.wine.press(box, "OK")
                        box = self.prompt(WRONG_DISK.format(2), ("Abort", "Retry", "Ignore"), rig.ICON_QUESTION,
                                          owner=dialog.hwnd)
                    self.wine.press(box, answer)
                    self.exit_without_boxes(program, code=rig.EXIT_CANCELLED)
                    written = tree_of(out)
                    self.assertEqual(written.get("a-first.bin"), files["a-first.bin"])
                    self.assertNotIn("c-last.bin", written)
                finally:
                    label(disks[1], "PKBACK# 002")
                    self.end_programs(answer)

    def test_segment_missing_on_its_disk(self):
        files = seeded_files(7, {"big.bin": 52000})
        disks = self.make_set(files, "exe", count=3)
        (disks[1] / PROGRAM).unlink()
        out = self.work / "out"
        program, dialog = self.start_dialog(disks[0], out)
        self.swap(2, disks[1], owner=dialog.hwnd)
        box = self.prompt(HEADER_CORRUPT, ("OK",), rig.ICON_ERROR, owner=dialog.hwnd)
        self.wine.press(box, "OK")
        self.exit_without_boxes(program, code=rig.EXIT_INVALID_DATA)

    # ---- records across disks -------------------------------------------------------------

    def test_data_local_header_and_signature_straddling_disks(self):
        # One ".ZIP" segment from the builder, cut here into four: inside the data of a.bin, inside
        # the local header of b.bin and inside the signature of c.txt. A fixed block that comes up
        # short is read again whole from the start of the next segment, so each cut record is
        # written whole there; data goes on where it stopped.
        files = seeded_files(8, {"a.bin": 12000, "b.bin": 3000, "c.txt": 40})
        disk1 = self.make_set(files, "zip", "1m", count=1)[0]
        stream = (disk1 / "SETUP.ZIP").read_bytes()
        self.assertEqual(stream[:4], SPANNING_SIGNATURE)
        records = {name: (at, data_at) for at, name, data_at, _ in local_records(stream, 4)}
        cuts = ((records["a.bin"][1] + 5000, records["a.bin"][1] + 5000),  # (end of a disk, start of the next)
                (records["b.bin"][0] + 4 + 10, records["b.bin"][0] + 4),
                (records["c.txt"][0] + 2, records["c.txt"][0]))
        disks, start = [], 0
        for number, (end, resume) in enumerate(cuts + ((len(stream), None),), 1):
            disk = disk1 if number == 1 else self.work / "set" / f"disk{number}"
            disk.mkdir(exist_ok=True)
            (disk / "SETUP.ZIP").write_bytes(stream[start:end])
            label(disk, "PKBACK# %03d" % number)
            disks.append(disk)
            start = resume
        out = self.work / "out"
        program = self.start_auto(disks[0], out)
        self.swap_through(disks, owner=self.wine.main_dialog(timeout=self.wait(30)).hwnd)
        self.assertEqual(program.wait_exit(), 0)
        self.assert_unzipped(out, files)


    def test_folder_data_cut_across_two_disks(self):
        # Java's ZipOutputStream gives each folder the two bytes of an empty deflate stream and a
        # data descriptor. One ".ZIP" segment of such an archive, cut between those two bytes:
        # the self-extractor reads the second from disk 2 and goes on in step there, and every
        # file behind the folder comes; verify, running the same walk, agrees.
        files = seeded_files(10, {"a.bin": 3000, "z.bin": 500})
        source = self.write_source(files)
        java = Path(__file__).resolve().parents[1] / "tools" / "JavaZip.java"
        archive = self.work / "java.zip"
        done = subprocess.run(["java", str(java), str(archive), *sorted(os.listdir(source))], cwd=source,
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        folder = self.work / "set"
        command = [rig.built_file("sfxbuild"), "create", self.work / PROGRAM, archive,
                   "--stub", rig.stub_path(self.wine.arch), "--span", "1m", "--disks", folder,
                   "--segments", "zip", "--quiet"]
        done = subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        disk1, disk2 = folder / "disk1", folder / "disk2"
        stream = (disk1 / "SETUP.ZIP").read_bytes()
        at, cut = 4, None
        while stream[at:at + 4] == LOCAL_SIGNATURE:
            flags, csize, name_length, extra_length = struct.unpack_from("<2xH10xI4xHH", stream, at + 4)
            data_at = at + 30 + name_length + extra_length
            if stream[at + 30:at + 30 + name_length] == b"notes/":
                self.assertEqual((csize, flags & 8), (2, 8))
                cut = data_at + 1
            at = data_at + csize + (16 if flags & 8 else 0)
        self.assertIsNotNone(cut, "the folder entry notes/")
        disk2.mkdir()
        (disk2 / "SETUP.ZIP").write_bytes(stream[cut:])
        (disk1 / "SETUP.ZIP").write_bytes(stream[:cut])
        label(disk2, "PKBACK# 002")
        verified = subprocess.run([str(rig.built_file("sfxbuild")), "verify", str(disk1), str(disk2)],
                                  capture_output=True, text=True, timeout=120)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn(f"{len(files)} files unzipped", verified.stdout)
        out = self.work / "out"
        program = self.start_auto(disk1, out)
        self.swap(2, disk2, owner=self.wine.main_dialog(timeout=self.wait(30)).hwnd)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(tree_of(out), files)

    def test_declined_overwrite_whose_data_goes_on_to_the_next_disk(self):
        # a.bin begins on disk 1 and ends on disk 2; the files behind it lie on disk 2. No at
        # the question skips a.bin's data on both disks, and every file behind it comes.
        # A segment is searched for a record four bytes at a time from its start: b.bin's header
        # is put off that step, where nothing but the skip itself can find it.
        for size in range(20000, 20004):
            files = seeded_files(9, {"a.bin": size, "b.bin": 301, "c.bin": 502, "d.bin": 703})
            disks = self.make_set(files, "exe", count=2)
            if (disks[1] / PROGRAM).read_bytes().find(LOCAL_SIGNATURE) % 4:
                break
        else:
            self.fail("no size of a.bin puts b.bin's header off the four-byte step")
        out = write_tree(self.work / "out", {"a.bin": b"kept as it was\n"})
        program, dialog = self.start_dialog(disks[0], out)
        box = self.prompt(OVERWRITE_QUESTION.format(rig.wine_path(out) + "\\a.bin"), ("Yes", "No", "Cancel"),
                          owner=dialog.hwnd)
        self.wine.press(box, "No")
        self.swap(2, disks[1], owner=dialog.hwnd)
        self.close_box(f"{len(files) - 1} file(s) unzipped successfully", owner=dialog.hwnd)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(tree_of(out), {**files, "a.bin": b"kept as it was\n"})


if __name__ == "__main__":
    unittest.main()
