"""The version resource as Windows reads it: GetFileVersionInfo and VerQueryValue (the driver's
versioninfo command, run under Wine) on images built with every version option, with the
defaults from the caption, and with none; and such an image still starts and unzips, with its own
icon and the administrator level in its manifest (Wine runs it without asking for elevation).
"""

import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_dialog import DialogTestCase, tree_of, write_tree  # noqa: E402

FILES = {"readme.txt": b"version resource\r\n"}


class VersionInfoTest(DialogTestCase):

    def test_fields_read_through_the_version_api(self):
        source = f"{write_tree(self.work / 'in', FILES)}/"
        cases = {
            "every option": (("--product-name", "Demo Tools", "--product-version", "2.1.30.7 beta",
                              "--file-description", "Demo Tools installer", "--company", "Demo Ltd",
                              "--copyright", "\u00a9 2026 Demo Ltd"),
                             {"fixedfile": "2.1.30.7", "fixedproduct": "2.1.30.7", "ProductName": "Demo Tools",
                              "ProductVersion": "2.1.30.7 beta", "FileVersion": "2.1.30.7 beta",
                              "FileDescription": "Demo Tools installer", "CompanyName": "Demo Ltd",
                              "LegalCopyright": "\u00a9 2026 Demo Ltd"}),
            "from the caption": (("--caption", "Demo Setup"),
                                 {"fixedfile": "1.0.0.0", "fixedproduct": "1.0.0.0", "ProductName": "Demo Setup",
                                  "FileDescription": "Demo Setup", "ProductVersion": "1.0", "FileVersion": "1.0"}),
            "none": ((), {"fixedfile": "1.0.0.0", "fixedproduct": "1.0.0.0", "ProductName": "Torvex Self-Extractor",
                          "FileDescription": "Torvex Self-Extractor", "ProductVersion": "1.0",
                          "FileVersion": "1.0"}),
        }
        for case, (options, expected) in cases.items():
            with self.subTest(case=case):
                image = self.image(source, *options, name=f"{case.replace(' ', '-')}.exe")
                record = self.wine.driver("versioninfo", rig.wine_path(image))[0]
                read = {k: record.get(k) for k in expected}
                self.assertEqual(read, expected)
                self.assertEqual((record.get("language"), record.get("codepage")), ("1033", "1200"))
                absent = {"CompanyName", "LegalCopyright"} - set(expected)
                self.assertEqual({k for k in absent if record.get(k) is not None}, set())

    def test_image_with_icon_and_admin_level_starts_and_unzips(self):
        icon = self.work / "app.ico"
        subprocess.run([rig.require_tool("convert"), "-size", "256x256", "gradient:red-blue", "-define",
                        "icon:auto-resize=256,48,32,16", str(icon)], check=True, capture_output=True, timeout=60)
        image = self.image(f"{write_tree(self.work / 'in', FILES)}/", "--icon", icon, "--admin",
                           "--product-name", "Demo Tools")
        out = self.work / "out"
        self.exit_without_boxes(self.wine.run_program(image, "-auto", rig.wine_path(out)))
        self.assertEqual(tree_of(out), FILES)


if __name__ == "__main__":
    unittest.main()
