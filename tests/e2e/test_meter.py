"""The progress meter under Wine: shown at once for an archive whose end record lies at or beyond
512 KiB, revealed by the 500 ms timer for a smaller one still in its first third (never while a
question is open), hidden again after the run; and its painting, read back from the screen at
positions 0, 50 and 100 and at range 0: the fill boundary and the text in inverted colours.

Archives: Info-ZIP zip for the large one (1.5 MB of seeded random bytes, stored); Python's
zipfile for the small one (200 MB of zeros, deflated to about 200 KB).
Each run is held at the overwrite question of its first entry, which exists beforehand.
"""

import random
import struct
import subprocess
import sys
import time
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import (CLOSE, FIELD, METER, STATUS, UNZIP, DialogTestCase,  # noqa: E402
                         save_doc_screenshot, write_tree)

METER_SET_RANGE, METER_SET_POS = 0x0400, 0x0402
FIRST = "a_first.txt"


def read_bmp(path):
    """A 24-bit BMP as rows of (r, g, b), top row first."""
    data = Path(path).read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24, f"{path}: {bits} bits per pixel"
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        start = offset + y * stride
        rows.append([(data[start + 3 * x + 2], data[start + 3 * x + 1], data[start + 3 * x]) for x in range(width)])
    return rows[::-1] if height > 0 else rows


class MeterTest(DialogTestCase):

    def held_at_first_question(self, archive):
        """Starts the image of archive with its first entry already in the target folder and
        presses Unzip; returns (program, dialog, question box)."""
        program, dialog = self.start(self.image(archive))
        self.out = write_tree(self.work / "out", {FIRST: b"already here\n"})
        drive = self.wine.map_drive("D", self.work)  # short paths for the pictures
        dialog.set_text(FIELD, drive + "out")
        dialog.click(UNZIP)
        box = self.wine.wait_message_box()
        self.assertEqual(box.text, f"File {drive}out\\{FIRST} already exists.  Overwrite file?")
        return program, dialog, box

    def finish(self, program, dialog, box, count):
        self.wine.press(box, "Yes")
        self.close_box(f"{count} file(s) unzipped successfully", owner=dialog.hwnd)
        self.assertFalse(dialog.visible(METER), "the meter is hidden again after the run")
        self.assertTrue(dialog.visible(STATUS))
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)

    def meter_picture(self, dialog, name, range_, position):
        """The meter's window as painted after MeterSetRange and MeterSetPos (rows of pixels)."""
        meter = dialog.control(METER).hwnd
        bmp = self.work / f"{name}.bmp"
        self.wine.driver("post", dialog.hwnd, METER, METER_SET_RANGE, range_, 0, ";",
                         "post", dialog.hwnd, METER, METER_SET_POS, position, 0, ";",
                         "sleep", 300, ";", "screenshot", meter, rig.wine_path(bmp))
        return read_bmp(bmp)

    def test_large_archive_shows_the_meter_at_once_and_paints_it(self):
        seeded = random.Random(42)
        source = write_tree(self.work / "in", {FIRST: b"first entry\n", "b_random.bin": seeded.randbytes(1_500_000)})
        archive = self.work / "large.zip"
        subprocess.run(["zip", "-q", "-0", str(archive), FIRST, "b_random.bin"], cwd=source, check=True)
        program, dialog, box = self.held_at_first_question(archive)
        self.assertTrue(dialog.visible(METER))
        self.assertFalse(dialog.visible(STATUS))
        save_doc_screenshot(self.wine, "overwrite-question", box.hwnd)

        full = self.meter_picture(dialog, "full", 100, 100)
        empty = self.meter_picture(dialog, "empty", 100, 0)
        half = self.meter_picture(dialog, "half", 100, 50)
        none = self.meter_picture(dialog, "range0", 0, 50)
        client = self.check_painting(full, empty, half, none)
        self.check_text(client(empty), f"Unzipping {FIRST}")
        self.finish(program, dialog, box, 2)

    def check_painting(self, full, empty, half, none):
        # The client area is where the full bar has the fill colour (the border has others).
        fill_colour = max({p for row in full for p in row}, key=lambda c: sum(row.count(c) for row in full))
        ys = [y for y, row in enumerate(full) if fill_colour in row]
        xs = [x for x in range(len(full[0])) if any(row[x] == fill_colour for row in full)]
        top, bottom, left, right = ys[0], ys[-1] + 1, xs[0], xs[-1] + 1
        width = right - left
        self.assertGreater(width, 100, "the meter spans the dialog")

        def client(picture):
            return [row[left:right] for row in picture[top:bottom]]

        full, empty, half, none = map(client, (full, empty, half, none))
        background = empty[-1][0]
        self.assertNotEqual(background, fill_colour)

        # The bottom row lies below the text: it shows the bar alone.
        self.assertEqual(set(full[-1]), {fill_colour}, "position 100: all filled")
        self.assertEqual(set(empty[-1]), {background}, "position 0: all empty")
        self.assertEqual(set(none[-1]), {background}, "range 0: empty whatever the position")
        boundary = width * 50 // 100
        self.assertEqual(half[-1], [fill_colour] * boundary + [background] * (width - boundary),
                         "position 50: filled up to half the width")

        # The text: drawn in the other colour of each part (smoothed glyph edges blend the two),
        # at the same place in every picture, straddling the boundary at 50.
        def text(picture, bar, x0, x1):
            return {(x, y) for y, row in enumerate(picture) for x in range(x0, x1) if row[x] != bar}

        def toward(colour, base, other):
            """colour lies between base and other: base blended with some of other."""
            return colour != base and all((c - b) * (o - b) >= 0 for c, b, o in zip(colour, base, other))

        glyphs = text(empty, background, 0, width)
        self.assertTrue(glyphs, "the text is painted")
        self.assertEqual(text(full, fill_colour, 0, width), glyphs)
        self.assertEqual(none, empty, "range 0 paints exactly like position 0")
        self.assertTrue(all(toward(empty[y][x], background, fill_colour) for x, y in glyphs))
        self.assertTrue(all(toward(full[y][x], fill_colour, background) for x, y in glyphs), "inverted")
        inverted = text(half, fill_colour, 0, boundary)
        plain = text(half, background, boundary, width)
        self.assertEqual(inverted | plain, glyphs)
        self.assertTrue(inverted and plain, "the text changes colour at the boundary")
        self.assertTrue(all(half[y][x] == full[y][x] for x, y in inverted))
        self.assertTrue(all(half[y][x] == empty[y][x] for x, y in plain))
        return client

    def check_text(self, client, expected):
        """The text reads as expected: every pixel of the empty bar's client area equals a
        reference drawing of that text, in a face with Latin letters, at the meter's 6 points
        (empty boxes, the glyphs of a face without those letters, fail at every letter)."""
        width, height = len(client[0]), len(client)
        reference = self.work / "reference.bmp"
        self.wine.driver("drawtext", width, height, rig.METER_FACE, rig.METER_CHARSET, 6, expected, rig.wine_path(reference))
        drawn = read_bmp(reference)
        differing = [(x, y) for y in range(height) for x in range(width) if client[y][x] != drawn[y][x]]
        self.assertEqual(differing, [], f"the meter's text differs from {expected!r} in {rig.METER_FACE}")

    def test_small_archive_reveals_the_meter_by_the_timer(self):
        # The first tick after the question may come up to 500 ms late, and a fast machine
        # unzips a third of the zeros in less: the dialog's thread is paused for 700 ms right
        # after Yes, so that a tick is due the moment the run goes on, early in its first third.
        # The last entry exists too, so that the run stops at its question with the meter up.
        archive = self.work / "small.zip"
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as zf:
            zf.writestr(FIRST, b"first entry\n")
            with zf.open("b_zeros.bin", "w") as entry:
                block = bytes(1 << 20)
                for _ in range(200):
                    entry.write(block)
            zf.writestr("c_last.txt", b"last entry\n")
        self.assertLess(archive.stat().st_size, 0x80000 - 0x10000)
        program, dialog, box = self.held_at_first_question(archive)
        (self.out / "c_last.txt").write_bytes(b"already here\n")
        time.sleep(1.2)
        self.assertFalse(dialog.visible(METER), "ticks while a question is open do not count")
        self.assertTrue(dialog.visible(STATUS))
        self.wine.driver("click", box.hwnd, rig.BUTTON_IDS["Yes"], ";", "pause", dialog.hwnd, 700)
        deadline = time.monotonic() + 3
        while not dialog.visible(METER):
            self.assertLess(time.monotonic(), deadline, "the meter was not revealed")
        self.assertFalse(dialog.visible(STATUS))
        save_doc_screenshot(self.wine, "meter-during-run", dialog.hwnd)
        # 200 MB in 2048-byte pieces: a minute or more on a slow machine under Wine.
        last = self.wine.wait_message_box(timeout=240)
        self.assertIn("c_last.txt already exists", last.text)
        self.assertTrue(dialog.visible(METER), "the meter stays up while the run asks")
        self.assertFalse(dialog.visible(STATUS))
        self.wine.press(last, "Yes")
        self.close_box("3 file(s) unzipped successfully", owner=dialog.hwnd)
        self.assertFalse(dialog.visible(METER))
        self.assertTrue(dialog.visible(STATUS))
        self.assertEqual((self.out / "b_zeros.bin").stat().st_size, 200 << 20)
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
