"""Input during a run under Wine: a key press or a click aimed at the main dialog asks "Abort unzip
operation?" with No as the default; No goes on, Yes ends the run and the dialog and keeps what
was written; a right click, a key release and a WM_CHAR without its transition bit ask nothing.

The archive is made by Info-ZIP zip from eight 10 MB files of seeded random bytes, stored, so
that a run lasts a few seconds under Wine. Input is posted by the driver while the run goes on.
"""

import random
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import CLOSE, FIELD, UNZIP, DialogTestCase, tree_of, write_tree  # noqa: E402

ABORT_QUESTION = "Abort unzip operation?"
FILE_COUNT = 8
FILE_SIZE = 30_000_000  # long enough that a run paced by the clock is still going when the input comes
DONE = f"{FILE_COUNT} file(s) unzipped successfully"
WM_KEYUP, WM_CHAR, WM_NCLBUTTONDOWN, HTCAPTION = 0x0101, 0x0102, 0x00A1, 2
KEY_A_RELEASED = 0xC01E0001
CHAR_A_PRESSED = 0x001E0001
RUN_STARTED_MS = 400  # between pressing Unzip and the input: the run is under way by then


class AbortTest(DialogTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        seeded = random.Random(6)
        cls.files = {f"part{i}.bin": seeded.randbytes(FILE_SIZE) for i in range(FILE_COUNT)}
        source = write_tree(cls.wine.work_folder("fixture") / "in", cls.files)
        cls.archive = source.parent / "long.zip"
        subprocess.run(["zip", "-q", "-0", str(cls.archive), *sorted(cls.files)], cwd=source, check=True)

    def start_long_run(self, *input_words):
        """Starts the image, presses Unzip and, once the run is under way, sends input_words
        (driver commands with @ for the main dialog)."""
        program, dialog = self.start(self.image(self.archive))
        self.out = self.work / "out"
        dialog.set_text(FIELD, rig.wine_path(self.out))
        words = ["click", dialog.hwnd, UNZIP, ";", "sleep", RUN_STARTED_MS]
        for word in input_words:
            words += [";", *[dialog.hwnd if w == "@" else w for w in word]]
        self.wine.driver(*words)
        return program, dialog

    def expect_question(self, dialog):
        box = self.wine.wait_message_box()
        self.assertEqual((box.text, box.icon, box.buttons, box.default, box.owner),
                         (ABORT_QUESTION, rig.ICON_QUESTION, ["Yes", "No"], "No", dialog.hwnd))
        return box

    def expect_completed_run(self, program, dialog, field_text):
        self.close_box(DONE, owner=dialog.hwnd)
        self.assertEqual(tree_of(self.out), self.files)
        self.assertEqual(dialog.text(FIELD), field_text, "the key press never reached the field")
        dialog.click(CLOSE)
        self.assertEqual(program.wait_exit(), 0)

    def test_key_press_asks_and_no_goes_on(self):
        program, dialog = self.start_long_run(("key", "@", FIELD, "A"))
        self.wine.press(self.expect_question(dialog), "No")
        self.expect_completed_run(program, dialog, rig.wine_path(self.out))

    def test_click_on_the_caption_asks(self):
        program, dialog = self.start_long_run(("post", "@", 0, WM_NCLBUTTONDOWN, HTCAPTION, 0))
        self.wine.press(self.expect_question(dialog), "No")
        self.expect_completed_run(program, dialog, rig.wine_path(self.out))

    def test_right_click_key_release_and_plain_char_ask_nothing(self):
        program, dialog = self.start_long_run(("rclick", "@", CLOSE),
                                              ("post", "@", FIELD, WM_KEYUP, ord("A"), KEY_A_RELEASED),
                                              ("post", "@", FIELD, WM_CHAR, ord("x"), CHAR_A_PRESSED))
        # The next box is the report: no question came in between, and the WM_CHAR was dropped.
        self.expect_completed_run(program, dialog, rig.wine_path(self.out))

    def test_click_then_yes_ends_the_run_and_keeps_the_files_written(self):
        program, dialog = self.start_long_run(("lclick", "@", CLOSE))
        self.wine.press(self.expect_question(dialog), "Yes")
        self.assertEqual(program.wait_exit(), rig.EXIT_CANCELLED)
        written = tree_of(self.out)
        names = sorted(self.files)
        self.assertTrue(written, "the run was aborted before it wrote anything")
        self.assertLess(len(written), FILE_COUNT + 1)
        # Every file before the last one written is whole; the last one is as far as it got.
        *whole, last = sorted(written)
        self.assertEqual(whole + [last], names[:len(written)])
        for name in whole:
            self.assertEqual(written[name], self.files[name], name)
        self.assertEqual(written[last], self.files[last][:len(written[last])])
        self.assertLess(sum(map(len, written.values())), FILE_COUNT * FILE_SIZE, "the run did not go on")


if __name__ == "__main__":
    unittest.main()
