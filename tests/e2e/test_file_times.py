"""File times in a zone with summer time (Europe/Berlin: UTC+1 in winter, UTC+2 in summer).

A DOS time is a wall-clock time. Whatever day the test runs on, a file dated in January and one
dated in July must come out with the times that Info-ZIP unzip gives them natively in the same
zone, which reads each with the offset in force on its own date: one hour apart from UTC in
January, two in July. Two archives: Python's zipfile (the DOS times alone) and Info-ZIP zip run in
that zone (DOS times plus exact UTC times in an extra field, which unzip restores and the stub
does not read; both must agree to the second on even-second sources).
"""

import calendar
import os
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402
from test_extract import ExtractTestCase  # noqa: E402

ZONE = "Europe/Berlin"
ZONE_ENV = {**os.environ, "TZ": ZONE}
MOMENTS = {  # UTC; the even seconds keep DOS times exact
    "winter/jan.txt": calendar.timegm((2024, 1, 15, 9, 20, 30)),
    "summer/jul.txt": calendar.timegm((2024, 7, 15, 8, 20, 30)),
    "summer/the day after the change.txt": calendar.timegm((2024, 4, 1, 0, 30, 0)),
    "winter/the day after the change.txt": calendar.timegm((2023, 10, 30, 11, 0, 0)),
}


def native_times(archive, folder):
    """{name: mtime} of what Info-ZIP unzip writes for archive, run in ZONE."""
    subprocess.run(["unzip", "-q", "-o", str(archive), "-d", str(folder)], env=ZONE_ENV, check=True, timeout=60)
    return {name: (folder / name).stat().st_mtime for name in MOMENTS}


class SummerTimeTest(ExtractTestCase):
    zone = ZONE

    def archives(self):
        source = self.work / "in"
        for name, moment in MOMENTS.items():
            (source / name).parent.mkdir(parents=True, exist_ok=True)
            (source / name).write_bytes(name.encode())
            os.utime(source / name, (moment, moment))
        by_zipfile = self.work / "zipfile.zip"
        # ZipFile.write stores a file's time as the local time of the zone it runs in.
        subprocess.run([sys.executable, "-c", "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    for name in sys.argv[2:]: z.write(name)",
                        str(by_zipfile), *MOMENTS], cwd=source, env=ZONE_ENV, check=True, timeout=60)
        by_info_zip = self.work / "zip.zip"
        subprocess.run(["zip", "-q", "-r", str(by_info_zip), *MOMENTS], cwd=source, env=ZONE_ENV, check=True,
                       timeout=60)
        return {"zipfile": by_zipfile, "zip": by_info_zip}

    def test_times_as_unzip_gives_them_in_the_same_zone(self):
        for tool, archive in self.archives().items():
            with self.subTest(tool=tool):
                native = native_times(archive, self.work / f"native-{tool}")
                self.assertEqual(native, {name: float(moment) for name, moment in MOMENTS.items()},
                                 "unzip restores each file's own time")
                image = rig.build_image(self.work / f"{tool}.exe", archive, arch=self.wine.arch)
                out = self.work / f"out-{tool}"
                try:
                    self.exit_without_boxes(self.run_auto(image, out))
                finally:
                    self.end_programs(tool)
                self.assertEqual({name: (out / name).stat().st_mtime for name in MOMENTS}, native)


if __name__ == "__main__":
    unittest.main()
