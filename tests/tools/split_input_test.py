"""Archives other tools write in several files, given to `sfxbuild create`: Info-ZIP's split
parts (NAME.z01 ... NAME.zip, offsets counted per part) and 7-Zip's numbered volumes
(NAME.zip.001 ...). The built image must pass unzip's and 7-Zip's tests and unpack byte for
byte; a missing part is an error that names it."""
import os
import random
import shutil
import unittest

from sfxbuild_test import STUB, WorkFolderTest, text


class SplitInputTest(WorkFolderTest):
    def setUp(self):
        super().setUp()
        rng = random.Random(7)
        self.files = {
            "noise.bin": bytes(rng.getrandbits(8) for _ in range(180000)),  # crosses two parts
            "text.txt": b"".join(b"line %d\n" % i for i in range(20000)),
            "small.txt": b"small\n",
        }
        os.makedirs(self.path("src"))
        for name, data in self.files.items():
            self.write(os.path.join("src", name), data)

    def assert_unpacks(self, image):
        self.assert_unzip_passes(image)
        self.assert_7zz_passes(image)
        out = self.path("out")
        shutil.rmtree(out, ignore_errors=True)
        self.tool(["unzip", "-q", image, "-d", out])
        for name, data in self.files.items():
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def test_split_parts_and_numbered_volumes_are_joined(self):
        cases = [
            # (maker, what to give create, parts)
            (["zip", "-q", "-r", "-s", "64k", "../parts/x.zip", "."], "parts/x.zip", 4),
            (["7zz", "a", "-bd", "-tzip", "-v64k", "../vols/y.zip", "."], "vols/y.zip.001", 4),
        ]
        for maker, given, parts in cases:
            with self.subTest(given=given):
                os.makedirs(self.path(os.path.dirname(given)))
                self.tool(maker, cwd=self.path("src"))
                self.assertGreaterEqual(len(os.listdir(self.path(os.path.dirname(given)))), parts)
                image = self.path(os.path.basename(given) + ".exe")
                result = self.sfxbuild("create", image, self.path(given), "--stub", STUB)
                self.assertIn("joined the", text(result))
                self.assert_unpacks(image)
                self.assertIn("entries:     ok, 3 files checked", text(self.sfxbuild("verify", image)))

    def test_a_missing_part_is_named(self):
        os.makedirs(self.path("parts"))
        self.tool(["zip", "-q", "-r", "-s", "64k", "../parts/x.zip", "."], cwd=self.path("src"))
        os.remove(self.path("parts", "x.z02"))
        result = self.sfxbuild("create", self.path("x.exe"), self.path("parts", "x.zip"), "--stub", STUB, expect=1)
        self.assertIn("x.z02') is missing", text(result))
        self.assertFalse(os.path.exists(self.path("x.exe")))


if __name__ == "__main__":
    unittest.main()
