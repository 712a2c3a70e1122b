"""The stub starts under Wine: the message boxes of start-up, with their caption, text, icon and
button, and the exit code once the box is answered: 0 for the information text,
ERROR_INVALID_DATA for a damaged or incomplete image."""

import unittest

import rig

INFO_TEXT = "Made by the e2e rig.\nSecond line of the information text."
HEADER_CORRUPT = "Torvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."


def change_info_text(image):
    """One byte of the information text changed after the builder has sealed the image."""
    data = image.read_bytes()
    at = data.index(b"e2e rig")
    image.write_bytes(data[:at] + b"E" + data[at + 1:])


# name, builder options, change to the built image, arguments, text of the box, its icon
CASES = [
    ("info", ["--info", INFO_TEXT], None, ["-info"], INFO_TEXT, rig.ICON_NONE),
    ("info_inside_a_word", ["--info", INFO_TEXT], None, ["x-infoy"], INFO_TEXT, rig.ICON_NONE),
    ("info_before_completeness", ["--info", INFO_TEXT, "--no-complete"], None, ["-info"], INFO_TEXT,
     rig.ICON_NONE),
    ("damage_before_info", ["--info", INFO_TEXT], change_info_text, ["-info"], HEADER_CORRUPT, rig.ICON_ERROR),
    ("incomplete", ["--no-complete"], None, [], INCOMPLETE, rig.ICON_ERROR),
]


class StubStartsTest(rig.WineTestCase):

    def test_start_up_box_then_its_exit_code(self):
        (self.work / "readme.txt").write_text("one small file\n")
        for name, options, change, args, text, icon in CASES:
            with self.subTest(name):
                try:
                    image = self.image(self.work / "readme.txt", *options, name=f"{name}.exe")
                    if change:
                        change(image)
                    program = self.wine.run_program(image, *args)
                    box = self.wine.wait_message_box(rig.CAPTION)
                    self.assertEqual(box.text, text)
                    self.assertEqual(box.icon, icon)
                    self.assertEqual(box.buttons, ["OK"])
                    self.assertEqual(box.owner, "0x00000000")
                    self.assertTrue(program.running(), "the program ended while its box was open")
                    self.wine.press(box, "OK")
                    expected = rig.EXIT_SUCCESS if icon == rig.ICON_NONE else rig.EXIT_INVALID_DATA
                    self.assertEqual(program.wait_exit(timeout=15), expected)
                finally:
                    self.end_programs(name)


if __name__ == "__main__":
    unittest.main()
