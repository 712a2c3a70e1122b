"""The dialogs at 96, 144 and 192 DPI under Wine.

The DPI is the prefix's own setting (LogPixels under HKCU\\Control Panel\\Desktop, which every
Wine program reads when it starts), set through the rig's registry helper before each start. At
each DPI one run goes through the main dialog, the password prompt and the meter (an encrypted,
stored archive past 512 KiB, whose run shows the meter at once and is held at the overwrite
question of its first entry), and each is photographed. The pixel test: the ink of every button's
caption and of the checkbox's label, and the meter's text, lies inside its control, clear of its
edges; and the dialog grows with the DPI. The pictures at 144 DPI go to docs/screenshots (see
save_doc_screenshot).
"""

import random
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import CLOSE, FIELD, METER, UNZIP, DialogTestCase, save_doc_screenshot, write_tree  # noqa: E402
from test_meter import read_bmp  # noqa: E402

FIRST = "a_first.txt"
PASSWORD = "dpi-secret"
PASSWORD_TITLE = "Torvex Self-Extractor - Password"
PASSWORD_FIELD = 402
OVERWRITE_CHECK = 102
MAIN_BUTTONS = (UNZIP, 113, CLOSE, 112, 104)
DPIS = (96, 144, 192)


def ink(picture, dark=110):
    """(left, top, right, bottom) around the dark pixels (text in black, smoothed), or None."""
    points = [(x, y) for y, row in enumerate(picture) for x, p in enumerate(row) if max(p) < dark]
    if not points:
        return None
    xs, ys = [x for x, _ in points], [y for _, y in points]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


class DpiTest(DialogTestCase):

    def set_dpi(self, dpi):
        # Written twice: here the first program started after a write still sees the value before
        # it (each write is a program start of its own), the ones after the second write see it.
        for _ in range(2):
            self.wine.reg_add("HKCU\\Control Panel\\Desktop", "LogPixels", dpi, "REG_DWORD")

    def picture(self, hwnd, name):
        bmp = self.work / f"{name}.bmp"
        self.wine.driver("screenshot", hwnd, rig.wine_path(bmp))
        return read_bmp(bmp)

    def assert_caption_inside(self, dialog, control_id, dpi, left=True, right=True, frame=3):
        """The caption's ink keeps clear of the control's edges by its frame (a button's, with the
        default button's outline, drawn dark) and a little more, so that a caption cut at its box
        (or a box smaller than its text) fails."""
        control = dialog.control(control_id)
        picture = self.picture(control.hwnd, f"{dpi}-{control_id}")
        height, width = len(picture), len(picture[0])
        inner = [row[frame:width - frame] for row in picture[frame:height - frame]]
        box = ink(inner)
        self.assertIsNotNone(box, f"control {control_id} at {dpi} DPI: no caption drawn")
        l, t, r, b = box[0] + frame, box[1] + frame, box[2] + frame, box[3] + frame
        margin = max(2, dpi // 48)
        if left:
            self.assertGreaterEqual(l, frame + margin, f"control {control_id} at {dpi} DPI: caption at the left edge")
        if right:
            self.assertLessEqual(r, width - frame - margin,
                                 f"control {control_id} at {dpi} DPI: caption cut at the right edge ({box}, {width})")
        self.assertGreaterEqual(t, frame + 1, f"control {control_id} at {dpi} DPI: caption at the top edge")
        self.assertLessEqual(b, height - frame - 1, f"control {control_id} at {dpi} DPI: caption at the bottom")
        return box

    def assert_meter_text_inside(self, dialog, dpi):
        picture = self.picture(dialog.control(METER).hwnd, f"{dpi}-meter")
        height, width = len(picture), len(picture[0])
        # Position 0: the bar is one colour (the empty part's) but for the border and the text.
        middle = picture[height // 2]
        background = max(set(middle), key=middle.count)
        edge = 2  # the sunken client edge
        text_rows = [y for y, row in enumerate(picture[edge:-edge], edge)
                     if any(p != background for p in row[edge:-edge])]
        self.assertTrue(text_rows, f"meter at {dpi} DPI: no text")
        self.assertGreater(text_rows[0], edge, f"meter at {dpi} DPI: the text touches the top")
        self.assertLess(text_rows[-1], height - edge - 1, f"meter at {dpi} DPI: the text touches the bottom")
        columns = [x for x in range(edge, width - edge) if any(picture[y][x] != background for y in text_rows)]
        self.assertGreater(columns[0], 4, f"meter at {dpi} DPI: the text runs into the left edge")
        self.assertLess(columns[-1], width - 5, f"meter at {dpi} DPI: the text runs into the right edge")
        # Six points at this DPI: the letters' height grows with it.
        return text_rows[-1] - text_rows[0] + 1

    def test_main_dialog_password_prompt_and_meter_at_each_dpi(self):
        seeded = random.Random(7)
        source = write_tree(self.work / "in", {FIRST: b"first entry\n", "b_random.bin": seeded.randbytes(700_000)})
        image = self.image(f"{source}/", "--password", PASSWORD, "--level", "0")
        widths, letters = {}, {}
        try:
            for dpi in DPIS:
                with self.subTest(dpi=dpi):
                    self.set_dpi(dpi)
                    program, dialog = self.start(image)
                    widths[dpi] = dialog.control(UNZIP).rect[2] - dialog.control(UNZIP).rect[0]
                    self.wine.screenshot(f"main-{dpi}dpi", dialog.hwnd)
                    if dpi == 144:
                        save_doc_screenshot(self.wine, "main-dialog-144dpi", dialog.hwnd)
                    for button in MAIN_BUTTONS:
                        self.assert_caption_inside(dialog, button, dpi)
                    self.assert_caption_inside(dialog, OVERWRITE_CHECK, dpi, left=False, frame=0)

                    out = write_tree(self.work / f"out{dpi}", {FIRST: b"already here\n"})
                    drive = self.wine.map_drive("D", self.work)
                    dialog.set_text(FIELD, f"{drive}out{dpi}")
                    dialog.click(UNZIP)
                    prompt = rig.Dialog(self.wine, self.wine.wait_window(PASSWORD_TITLE, with_id=PASSWORD_FIELD)["hwnd"])
                    self.wine.screenshot(f"password-{dpi}dpi", prompt.hwnd)
                    if dpi == 144:
                        save_doc_screenshot(self.wine, "password-dialog-144dpi", prompt.hwnd)
                    for button in (1, 2):
                        self.assert_caption_inside(prompt, button, dpi)
                    prompt.set_text(PASSWORD_FIELD, PASSWORD)
                    prompt.click(1)

                    box = self.wine.wait_message_box()
                    self.assertIn("already exists", box.text)
                    self.assertTrue(dialog.visible(METER))
                    self.wine.screenshot(f"meter-{dpi}dpi", dialog.hwnd)
                    if dpi == 144:
                        save_doc_screenshot(self.wine, "meter-144dpi", dialog.hwnd)
                    letters[dpi] = self.assert_meter_text_inside(dialog, dpi)
                    self.wine.press(box, "Yes")
                    self.close_box("2 file(s) unzipped successfully", owner=dialog.hwnd)
                    self.assertEqual((out / FIRST).read_bytes(), b"first entry\n")
                    dialog.click(CLOSE)
                    self.assertEqual(program.wait_exit(), 0)
        finally:
            self.set_dpi(96)
            self.end_programs("dpi")
        # The layout follows the DPI: buttons of 144 and 192 DPI are about 1.5 and 2 times as wide.
        for dpi in DPIS[1:]:
            self.assertAlmostEqual(widths[dpi] / widths[96], dpi / 96, delta=0.2, msg=f"{widths}")
            self.assertGreater(letters[dpi], letters[96], f"the meter's text grows with the DPI: {letters}")


if __name__ == "__main__":
    unittest.main()
