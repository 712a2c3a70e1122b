"""The end-to-end rig: self-extractor images run under Wine, watched and driven by tvxdriver.

A `WineSession` owns an X server (Xvfb), a Wine prefix and the prefix's wineserver, all made for
it and removed with it. `WineTestCase` shares one session per test class and gives every test a
fresh work folder, kept when the test fails. Anything missing (Wine, Xvfb, the driver, the stub,
the builder, ImageMagick) fails the test loudly; nothing here skips.

Which stub runs depends on the machine (tools/machine_kind.sh): where the kernel runs 32-bit x86
programs, the 32-bit stub sfxstub.exe in 32-bit prefixes under wine; where it does not (or with
TORVEX_MACHINE=no32), the 64-bit stub sfxstub64.exe in 64-bit prefixes under wine64. A test
class can ask for the other with `arch = "x86"`: on a machine without 32-bit support its session
then runs under QEMU user-mode emulation, many times slower (`WineSession.emulated`).

Environment:
  TORVEX_BIN_DIR         the folder with the stubs, sfxbuild and the drivers (required)
  TORVEX_MACHINE         no32: the path of a machine without 32-bit support, on any machine
  TORVEX_SOURCE_DIR      the source tree (default: two folders above this file)
  TORVEX_SCREENSHOT_DIR  where screenshots go (default: e2e-screens beside TORVEX_BIN_DIR)
  TORVEX_E2E_CACHE       the rig's own folder: the booted template prefix, kept between runs,
                         and every session's folder while it lasts (default: torvex-e2e-<uid>
                         in the system's temporary folder)
  TORVEX_E2E_KEEP        1: keep every prefix and work folder, failed or not
"""

import atexit
import contextlib
import dataclasses
import fcntl
import hashlib
import os
import re
import select
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import time
import unittest
import zlib
from pathlib import Path

CAPTION = "Torvex Self-Extractor"

# Message box buttons by control id, as MessageBoxA numbers them.
BUTTON_NAMES = {1: "OK", 2: "Cancel", 3: "Abort", 4: "Retry", 5: "Ignore", 6: "Yes", 7: "No",
                8: "Close", 9: "Help", 10: "Try Again", 11: "Continue"}
BUTTON_IDS = {name: id_ for id_, name in BUTTON_NAMES.items()}

# What the driver calls the standard icons, by the MB_ICON... style that shows them.
ICON_ERROR = "hand"              # MB_ICONERROR, MB_ICONHAND, MB_ICONSTOP
ICON_QUESTION = "question"       # MB_ICONQUESTION
ICON_WARNING = "exclamation"     # MB_ICONWARNING, MB_ICONEXCLAMATION
ICON_INFORMATION = "asterisk"    # MB_ICONINFORMATION, MB_ICONASTERISK
ICON_NONE = "none"

# The self-extractor's exit codes: Windows system error codes (README's table).
EXIT_SUCCESS = 0
EXIT_ACCESS_DENIED = 5
EXIT_INVALID_DATA = 13
EXIT_NOT_SUPPORTED = 50
EXIT_INVALID_PASSWORD = 86
EXIT_INVALID_NAME = 123
EXIT_FILENAME_TOO_LONG = 206
EXIT_CANCELLED = 1223

MESSAGE_BOX_TEXT_ID = 0xFFFF     # the static that holds a message box's text
MAIN_DIALOG_FIELD_ID = 106       # the folder field, which only the main dialog has

SCREEN = "1024x768"
FLOPPY_DRIVE = "A"               # the floppy drive of sessions that have one
# The meter's font: the shell's dialog face in the default character set, 6 points at the DPI.
METER_FACE, METER_CHARSET = "MS Shell Dlg", 1
# The face that stands for "MS Sans Serif" in the Shift-JIS set (see below).
SHIFT_JIS_FACE = "VL Gothic"
# Settings the template prefix is made with; a change makes a new template.
TEMPLATE_RECIPE = [
    # One Wine desktop window holds every window: Wine draws captions and frames itself, as
    # Windows does, so screenshots show them and clicks on them arrive as non-client clicks.
    ("HKCU\\Software\\Wine\\Explorer", "Desktop", "REG_SZ", "Default"),
    ("HKCU\\Software\\Wine\\Explorer\\Desktops", "Default", "REG_SZ", SCREEN),
    # A font asked for as "MS Sans Serif" in the Shift-JIS character set: Wine's own MS Sans Serif
    # has no such set, and of the fonts that cover it, Wine would take Droid Sans Fallback, which
    # has no Latin letters: the text would show as empty boxes. The substitute (a Japanese face
    # with Latin letters, fonts-vlgothic, installed by tools/setup.sh) is how Windows itself is
    # configured to answer such a request.
    ("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", "MS Sans Serif,128", "REG_SZ",
     SHIFT_JIS_FACE + ",128"),
    # Drive A: is a floppy drive, with removable disks; the mount manager reads this when it
    # starts and defines the drive from the prefix's link dosdevices/a: (sessions with a floppy
    # drive make that link before their wineserver starts; the others have no drive A:).
    ("HKLM\\Software\\Wine\\Drives", FLOPPY_DRIVE.lower() + ":", "REG_SZ", "floppy"),
]



# ---- images ------------------------------------------------------------------------------------

CONFIG_MARKER = b"QZV\x01sfx\x02"
SFX_CRC_AFTER_HEADERS = 0x800


class ImageConfig:
    """The SfxConfig block of an image held in a bytearray; `reseal` recomputes storedCrc the way
    the builder does, after a change in the protected range (everything before the archive)."""

    FIELDS = {"storedCrc": (8, "<I"), "archiveStart": (12, "<I"), "headerStart": (16, "<I"),
              "endRecordOffset": (20, "<i"), "totalUncompressed": (24, "<I"), "optionFlags": (28, "<I"),
              "completeMark": (42, "<H"), "entryPointRva": (54, "<I")}

    def __init__(self, data):
        self.at = data.find(CONFIG_MARKER)
        assert self.at > 0, "no configuration block in the image"
        self.data = data

    def __getattr__(self, name):
        offset, form = ImageConfig.FIELDS[name]
        return struct.unpack_from(form, self.data, self.at + offset)[0]

    def put(self, name, value):
        offset, form = ImageConfig.FIELDS[name]
        struct.pack_into(form, self.data, self.at + offset, value)

    def reseal(self):
        start = self.section_table() if self.optionFlags & SFX_CRC_AFTER_HEADERS else 0
        self.put("storedCrc", 0)
        self.put("storedCrc", zlib.crc32(bytes(self.data[start:self.archiveStart])))

    def section_table(self):
        """Where the section table starts: behind 248 bytes of PE32 headers or 264 of PE32+."""
        pe = struct.unpack_from("<I", self.data, 60)[0]
        return pe + (264 if struct.unpack_from("<H", self.data, pe + 24)[0] == 0x20B else 248)

class RigError(AssertionError):
    """The rig or the program under test did not do what a test needs; the test fails."""


# ---- environment -------------------------------------------------------------------------

def bin_dir():
    value = os.environ.get("TORVEX_BIN_DIR")
    if not value:
        raise RigError("TORVEX_BIN_DIR is not set: it names the folder with sfxstub.exe, sfxbuild "
                       "and tvxdriver.exe (ctest sets it)")
    return Path(value)


def source_dir():
    value = os.environ.get("TORVEX_SOURCE_DIR")
    return Path(value) if value else Path(__file__).resolve().parents[2]


def built_file(name):
    path = bin_dir() / name
    if not path.exists():
        raise RigError(f"{path} does not exist: build it first (make build, and the win32 "
                       "configuration's tvxdriver target)")
    return path


# ---- the machine and the two stubs ---------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Arch:
    name: str         # the stub's: "x86" or "x64"
    stub: str         # file names in TORVEX_BIN_DIR
    driver: str
    winearch: str     # WINEARCH of its prefixes
    wow64: bool = False  # the 32-bit stub in a 64-bit prefix, as on 64-bit Windows


ARCHES = {"x86": Arch("x86", "sfxstub.exe", "tvxdriver.exe", "win32"),
          "x64": Arch("x64", "sfxstub64.exe", "tvxdriver64.exe", "win64"),
          # The driver and Wine's own programs are 64-bit and run at full speed; only the stub
          # needs the 32-bit half of Wine (emulated where the kernel runs no 32-bit programs).
          "x86-on-x64": Arch("x86", "sfxstub.exe", "tvxdriver64.exe", "win64", wow64=True)}

_machine = {}


def _probe_machine(env):
    done = subprocess.run(["sh", str(source_dir() / "tools" / "machine_kind.sh"), "--kind"],
                          capture_output=True, text=True, timeout=60, env=env)
    kind = done.stdout.strip()
    if kind not in ("native32", "no32"):
        raise RigError(f"tools/machine_kind.sh said {kind!r}: {done.stderr}")
    return kind


def machine_kind():
    """"native32" where the kernel runs 32-bit x86 programs, else "no32" (also with
    TORVEX_MACHINE=no32); asked of tools/machine_kind.sh once per process."""
    if "kind" not in _machine:
        _machine["kind"] = _probe_machine(dict(os.environ))
    return _machine["kind"]


def kernel_runs_32bit():
    """Whether 32-bit programs run without emulation, whatever TORVEX_MACHINE says."""
    if "kernel" not in _machine:
        env = {k: v for k, v in os.environ.items() if k != "TORVEX_MACHINE"}
        _machine["kernel"] = _probe_machine(env) == "native32"
    return _machine["kernel"]


def default_arch():
    """The stub every Wine test runs unless it asks for another."""
    return ARCHES["x86" if machine_kind() == "native32" else "x64"]


def other_arch():
    """The stub that the smoke set runs: the one the other tests do not. Where 32-bit programs
    run (and TORVEX_MACHINE does not say otherwise), the 64-bit stub; else the 32-bit stub in a
    64-bit prefix, under emulation when the kernel runs no 32-bit programs."""
    return ARCHES["x64" if machine_kind() == "native32" else "x86-on-x64"]


def wine_loader(arch):
    """The Wine program that starts a prefix's programs: Debian's `wine` for a 32-bit prefix
    (it takes the 32-bit loader when wine32 is installed), the 64-bit loader for a 64-bit one."""
    if arch.winearch == "win32":
        return require_tool("wine")
    for candidate in (shutil.which("wine64"), "/usr/lib/wine/wine64", "/usr/lib64/wine/wine64",
                      "/opt/wine-stable/bin/wine64"):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise RigError("wine64 is missing: run tools/setup.sh")


def require_tool(name):
    path = shutil.which(name)
    if not path:
        raise RigError(f"{name} is missing: run tools/setup.sh")
    return path


def screenshot_dir():
    value = os.environ.get("TORVEX_SCREENSHOT_DIR")
    folder = Path(value) if value else bin_dir().parent / "e2e-screens"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def keep_everything():
    return os.environ.get("TORVEX_E2E_KEEP") == "1"


def rig_folder():
    folder = Path(os.environ.get("TORVEX_E2E_CACHE") or Path(tempfile.gettempdir()) / f"torvex-e2e-{os.getuid()}")
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def wine_path(path):
    """The Wine path of a Linux path: drive Z: is the Linux root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def sfxbuild(*args, check=True):
    """Runs the builder; returns the finished process (stdout and stderr as text)."""
    command = [str(built_file("sfxbuild")), *[str(a) for a in args]]
    done = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if check and done.returncode != 0:
        raise RigError(f"sfxbuild {' '.join(map(str, args))} failed ({done.returncode}):\n{done.stderr}")
    return done


def stub_path(arch=None):
    """The stub of TORVEX_BIN_DIR for `arch` (default: the one this machine's tests run)."""
    return built_file((arch or default_arch()).stub)


def stub_stream(name):
    """The compressed stream `name` ("CatalogStream" or "PasswordTemplateStream") as the stub
    holds it, made again by the catalogue generator from the same sources."""
    sys.path.insert(0, str(source_dir() / "tools" / "catalog"))
    import gencatalog
    catalog = source_dir() / "image"
    source = gencatalog.generate(catalog / "messages.txt", catalog / "dialogs.txt")
    found = re.search(r"uint8_t " + name + r"\[\d+\] = \{(.*?)\};", source, re.S)
    return bytes(int(x, 16) for x in re.findall(r"0x([0-9a-f]{2})", found.group(1)))


def damage_stub_stream(data, config, name):
    """Sets block type 3 in the first block header of the stub's stream `name` inside the image
    bytes `data` and reseals the image check, so that set-up gets as far as that stream."""
    stream = stub_stream(name)
    at = data.find(stream)
    if at < 0 or data.find(stream, at + 1) >= 0:
        raise RigError(f"{name} is not in the image exactly once")
    data[at] |= 0x06
    config.reseal()


def build_image(out, inputs, *options, arch=None):
    """Makes the self-extractor `out` of `inputs` (a ZIP archive or files and folders) with the
    stub of TORVEX_BIN_DIR for `arch` (default_arch()); `options` are sfxbuild create options,
    e.g. "--info", "text"."""
    if isinstance(inputs, (str, Path)):
        inputs = [inputs]
    sfxbuild("create", out, *inputs, "--stub", stub_path(arch), *options)
    return Path(out)


# ---- driver results ----------------------------------------------------------------------

_ESCAPES = {"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}


def _unescape(value):
    out, i = [], 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            nxt = value[i + 1]
            if nxt == "x" and i + 3 < len(value):
                out.append(chr(int(value[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append(_ESCAPES.get(nxt, nxt))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


@dataclasses.dataclass
class Record:
    """One line of the driver: its kind ("window", "child", "error", ...) and its fields."""
    kind: str
    fields: dict

    def __getitem__(self, key):
        return self.fields[key]

    def get(self, key, default=None):
        return self.fields.get(key, default)

    def number(self, key):
        return int(self.fields[key], 0)


def parse_records(text):
    records = []
    for line in text.splitlines():
        line = line.rstrip("\r")
        if not line:
            continue
        kind, *pairs = line.split("\t")
        fields = {}
        for pair in pairs:
            key, _, value = pair.partition("=")
            fields[key] = _unescape(value)
        records.append(Record(kind, fields))
    return records


@dataclasses.dataclass
class Control:
    hwnd: str
    id: int
    cls: str
    style: int
    text: str
    visible: bool
    enabled: bool
    check: int = None        # checkboxes and radio buttons
    default: bool = False    # the default push button
    icon: str = None         # static icons: ICON_...
    rect: tuple = (0, 0, 0, 0)

    @classmethod
    def from_record(cls, r):
        return cls(hwnd=r["hwnd"], id=r.number("id") & 0xFFFF, cls=r["class"], style=r.number("style"),
                   text=r["text"], visible=r["visible"] == "1", enabled=r["enabled"] == "1",
                   check=int(r["check"]) if "check" in r.fields else None,
                   default=r.get("default") == "1", icon=r.get("icon"),
                   rect=tuple(int(r[k]) for k in ("left", "top", "right", "bottom")))


@dataclasses.dataclass
class MessageBox:
    hwnd: str
    caption: str
    text: str
    buttons: list        # names in left-to-right order, e.g. ["Yes", "No"]
    icon: str            # ICON_ERROR, ICON_QUESTION, ICON_WARNING, ICON_INFORMATION, ICON_NONE
    default: str         # name of the default button
    owner: str           # handle of the owner window, "0x00000000" for none


# ---- processes ---------------------------------------------------------------------------

class Program:
    """A program started under Wine: the Linux process that runs it, its log and exit code."""

    def __init__(self, session, popen, name, log_path, reports_exit=False):
        self.session = session
        self.popen = popen
        self.name = name
        self.log_path = log_path
        # Started through the driver's launch command: its exit code is in the driver's output.
        self._reports_exit = reports_exit

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait_exit(self, timeout=30):
        """Waits for the program to end and returns its exit code. On a timeout the screen is
        saved, the windows listed in the failure, and the program killed."""
        try:
            code = self.popen.wait(timeout=timeout + self.session.start_cost)
        except subprocess.TimeoutExpired:
            windows = self.session.describe_windows()
            shot = self.session.screenshot(f"{self.name}-still-running-{self.session._next_number():03d}", check=False)
            self.kill()
            raise RigError(f"{self.name} did not end within {timeout} s; screen: {shot}\n"
                           f"windows and programs:\n{windows}\n{_log_tail(self.log_path)}") from None
        if not self._reports_exit:
            return code
        log = self.log_path.read_text(errors="replace")
        for record in parse_records(log):
            if record.kind == "exited":
                return record.number("code")
        raise RigError(f"{self.name}: the driver reported no exit code:\n{log}")

    def kill(self):
        if not self.running():
            return
        if self._reports_exit:
            # The driver waits for the program it launched; the program goes first.
            launched = [r for r in parse_records(self.log_path.read_text(errors="replace")) if r.kind == "launched"]
            if launched:
                self.session.driver("kill", launched[0]["pid"], check=False)
        self.popen.kill()
        self.popen.wait(timeout=10)


def _log_tail(path, lines=20):
    """The last lines of a log, to stand in a failure beside its path."""
    try:
        tail = Path(path).read_text(errors="replace").splitlines()[-lines:]
    except OSError:
        return f"(no log at {path})"
    return f"last lines of {path}:\n" + "\n".join("  " + line for line in tail)


def _run(command, env, timeout):
    """Runs a command to its end; returns its exit code, stdout and stderr. The output goes
    through files, not pipes: a Wine program may start Wine's own background programs, which
    inherit its output handles and would keep a pipe open long after it has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            out.seek(0)
            err.seek(0)
            said = (out.read() + err.read()).decode("utf-8", "replace").splitlines()[-20:]
            raise RigError(f"{' '.join(map(str, command))} did not end within {timeout} s; it said last:\n"
                           + "\n".join("  " + line for line in said)) from None
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


@contextlib.contextmanager
def _file_lock(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w") as handle:
        fcntl.flock(handle, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(handle, fcntl.LOCK_UN)


def _pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


# ---- the session -------------------------------------------------------------------------

class WineSession:
    """An X server, a Wine prefix and its wineserver for one group of tests.

    Booting a prefix takes Wine many seconds, so one booted prefix is kept as a template (under
    TORVEX_E2E_CACHE, made once under a lock) and every session starts from a copy of it.
    """

    def __init__(self, name="e2e", arch=None, zone="UTC", floppy=False):
        self.name = name
        # A floppy drive A: (see insert_disk), empty until a disk goes in.
        self.floppy = floppy
        self.arch = arch or default_arch()
        # The time zone (TZ) of every program of the session: Wine takes its zone, summer time
        # included, from it. A program's own env may still give another.
        self.zone = zone
        # The 32-bit half of Wine on a kernel without 32-bit support runs under QEMU, where
        # every start of a 32-bit program costs most of a minute of CPU, and up to five minutes
        # measured on a loaded two-core machine: waits for programs allow ten.
        self.emulated = self.arch.name == "x86" and not kernel_runs_32bit()
        self.start_cost = 600 if self.emulated else 0
        self.loader = None
        self.root = None
        self.prefix = None
        self.display = None
        self.timings = {}
        self._xvfb = None
        self._wineserver = None
        self._server_tmp = None
        self._programs = []
        self._env = None
        self._work = None
        self._logs = 0

    # -- life cycle --

    def start(self):
        for tool in ("wineserver", "Xvfb", "convert"):
            require_tool(tool)
        self.loader = wine_loader(self.arch)
        self.driver_exe = built_file(self.arch.driver)
        self.root = Path(tempfile.mkdtemp(prefix=f"session-{self.name}-", dir=rig_folder()))
        self.prefix = self.root / "prefix"
        self._work = self.root / "work"
        self._work.mkdir()
        _live_sessions.append(self)
        started = time.monotonic()
        self._start_xvfb()
        self.timings["xvfb"] = time.monotonic() - started
        template = self._template_prefix()
        mark = time.monotonic()
        subprocess.run(["cp", "-a", str(template), str(self.prefix)], check=True)
        self._forget_server_folder(self.prefix)
        self.timings["prefix_copy"] = time.monotonic() - mark
        self._env = self._wine_env(self.prefix)
        if self.floppy:
            self._empty_drive = self.root / "empty-drive"
            self._empty_drive.mkdir()
            self.map_drive(FLOPPY_DRIVE, self._empty_drive)
        self._start_wineserver()
        mark = time.monotonic()
        self.driver("list")  # the first program starts the desktop
        self.timings["first_program"] = time.monotonic() - mark
        self.timings["session_start"] = time.monotonic() - started
        return self

    def close(self, keep=False):
        """Ends every program of this session, the wineserver and the X server, and removes the
        prefix and work folders unless `keep`."""
        if self in _live_sessions:
            _live_sessions.remove(self)
        for program in self._programs:
            with contextlib.suppress(Exception):
                program.kill()
        if self._wineserver is not None:
            with contextlib.suppress(Exception):
                subprocess.run(["wineserver", "-k"], env=self._env, timeout=30)
            try:
                self._wineserver.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self._wineserver.kill()
                self._wineserver.wait(timeout=10)
            self._wineserver = None
        if self._server_tmp is not None:
            shutil.rmtree(self._server_tmp, ignore_errors=True)
            self._server_tmp = None
        if self._xvfb is not None:
            self._xvfb.terminate()
            try:
                self._xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._xvfb.kill()
                self._xvfb.wait(timeout=10)
            self._xvfb = None
        if self.root is not None:
            if keep or keep_everything():
                print(f"rig: kept {self.root}", file=sys.stderr)
            else:
                shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close(keep=exc[0] is not None)

    def _start_xvfb(self):
        # Xvfb picks the first free display itself (it checks /tmp/.X<n>-lock atomically) and
        # writes its number to the pipe.
        read_end, write_end = os.pipe()
        log = open(self.root / "xvfb.log", "wb")
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN + "x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=log, stderr=log, stdin=subprocess.DEVNULL)
        os.close(write_end)
        log.close()
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(remaining, 0))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                raise RigError("Xvfb did not start: " + (self.root / "xvfb.log").read_text(errors="replace"))
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def _wine_env(self, prefix):
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "WINELOADER", "WINESERVER"):
            env.pop(name, None)
        env.update({
            "WINEPREFIX": str(prefix),
            "WINEARCH": self.arch.winearch,
            "WINEDEBUG": "-all",
            # No Mono or Gecko installers, no menu entries on the Linux side.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
            "DISPLAY": self.display,
            "TZ": self.zone,
            "LC_ALL": "C.UTF-8",
        })
        if self.arch.winearch == "win64" and not self.arch.wow64:
            # Where 32-bit programs run only under emulation, a 64-bit prefix would emulate its
            # optional 32-bit half for minutes; the emulation entry refuses them with this set.
            env["TORVEX_NO_I386"] = "1"
        else:
            env.pop("TORVEX_NO_I386", None)
        return env

    def _template_prefix(self):
        cache = rig_folder()
        version = subprocess.run([self.loader, "--version"], capture_output=True, text=True,
                                 env=self._wine_env(cache / "unused")).stdout.strip()
        key = hashlib.sha256(repr((version, self.arch.winearch, self.arch.wow64, TEMPLATE_RECIPE))
                             .encode()).hexdigest()[:12]
        template = cache / f"prefix-{key}"
        complete = template / ".torvex-complete"
        if complete.exists():
            return template
        with _file_lock(cache / f"prefix-{key}.lock"):
            if complete.exists():
                return template
            for stale in cache.glob("building-*"):
                if not _pid_alive(int(stale.name.split("-")[1])):
                    shutil.rmtree(stale, ignore_errors=True)
            building = cache / f"building-{os.getpid()}"
            shutil.rmtree(building, ignore_errors=True)
            env = self._wine_env(building)
            mark = time.monotonic()
            self._run_checked([self.loader, "wineboot", "-i"], env, 300 + 3 * self.start_cost)
            for key_name, value_name, kind, data in TEMPLATE_RECIPE:
                self._run_checked([self.loader, "reg", "add", key_name, "/v", value_name, "/t", kind, "/d", data, "/f"],
                                  env, 60 + self.start_cost)
            # Ends the prefix's programs; the server writes the registry out as it goes.
            self._run_checked(["wineserver", "-k"], env, 60, allowed=(0, 1))
            self._run_checked(["wineserver", "-w"], env, 60)
            self.timings["template_boot"] = time.monotonic() - mark
            self._forget_server_folder(building, remove_folder=True)
            (building / ".torvex-complete").write_text(version + "\n")
            os.rename(building, template)
        return template

    @staticmethod
    def _run_checked(command, env, timeout, allowed=(0,)):
        code, out, err = _run(command, env, timeout)
        if code not in allowed:
            raise RigError(f"{' '.join(command)} failed ({code}):\n{out}{err}")
        return out

    @staticmethod
    def _server_folder_file(prefix):
        # Debian's Wine keeps the server's socket in a folder of random name under TMPDIR and
        # writes that name into the prefix, where every later client of the prefix finds it.
        return Path(prefix) / "wineserver"

    @classmethod
    def _forget_server_folder(cls, prefix, remove_folder=False):
        file = cls._server_folder_file(prefix)
        if remove_folder and file.exists():
            name = file.read_text().strip()
            if name:
                shutil.rmtree(Path(os.environ.get("TMPDIR") or "/tmp") / name, ignore_errors=True)
        file.unlink(missing_ok=True)

    def _server_socket(self):
        try:
            folder = self._server_folder_file(self.prefix).read_text().strip()
        except OSError:
            return None
        if not folder:
            return None
        info = os.stat(self.prefix)
        tmp = Path(os.environ.get("TMPDIR") or "/tmp")
        return tmp / folder / f"server-{info.st_dev:x}-{info.st_ino:x}" / "socket"

    def _start_wineserver(self):
        # A persistent server of our own: programs start fast, and its PID is ours to end.
        log = open(self.root / "wineserver.log", "wb")
        self._wineserver = subprocess.Popen(["wineserver", "-f", "-p"], env=self._env, stdout=log, stderr=log,
                                            stdin=subprocess.DEVNULL)
        log.close()
        deadline = time.monotonic() + 20
        while True:
            socket = self._server_socket()
            if socket is not None and socket.exists():
                self._server_tmp = socket.parent.parent
                return
            if self._wineserver.poll() is not None or time.monotonic() > deadline:
                raise RigError("wineserver did not start: "
                               + (self.root / "wineserver.log").read_text(errors="replace"))
            time.sleep(0.05)

    # -- folders and configuration --

    @property
    def env(self):
        return dict(self._env)

    def work_folder(self, name):
        """A fresh, empty folder for one test."""
        safe = re.sub(r"[^A-Za-z0-9_.-]+", "_", name)
        folder = self._work / safe
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        return folder

    wine_path = staticmethod(wine_path)

    def map_drive(self, letter, folder):
        """Makes drive `letter` (e.g. "D") show the Linux folder `folder`."""
        link = self.prefix / "dosdevices" / f"{letter.lower()}:"
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(Path(folder).resolve())
        return f"{letter.upper()}:\\"

    def insert_disk(self, folder=None):
        """Puts the disk `folder` (a folder whose file .windows-label holds the volume label; no
        such file: a disk without a label) into the floppy drive, or takes the disk out (None:
        the drive shows an empty folder without a label). Returns the drive's root, "A:\\".

        Wine's mount manager reads a drive's label once, when it defines the drive; a link
        re-pointed from outside would change the files a program sees but not the label. So the
        disk goes in as Wine's own configuration tool puts it there: the driver asks the mount
        manager to define the drive again (mountdrive), and link, type and label change
        together. A label written afterwards shows only once the disk goes in again."""
        if not self.floppy:
            raise RigError("this session has no floppy drive (WineTestCase.floppy)")
        folder = Path(folder).resolve() if folder is not None else self._empty_drive
        self.driver("mountdrive", FLOPPY_DRIVE, "--", str(folder))
        return f"{FLOPPY_DRIVE}:\\"

    def drive(self, letter=FLOPPY_DRIVE):
        """What the prefix's programs see of a drive: a "drive" record with type ("removable",
        "fixed", ...), label (absent when GetVolumeInformationA fails) and the folder behind it."""
        return self.driver("drive", letter)[0]

    def reg_add(self, key, name, data, kind="REG_SZ"):
        """Sets a registry value of this prefix (name None: the key's default value)."""
        command = [self.loader, "reg", "add", key]
        command += ["/ve"] if name is None else ["/v", name]
        command += ["/t", kind, "/d", str(data), "/f"]
        self._run_checked(command, self._env, 60 + self.start_cost)

    def reg_delete(self, key):
        """Removes a registry key of this prefix with everything under it; a missing key is fine."""
        self._run_checked([self.loader, "reg", "delete", key, "/f"], self._env, 60 + self.start_cost, allowed=(0, 1))

    # -- programs --

    def run_program(self, exe, *args, cwd=None, env=None, name=None):
        """Starts exe with args and returns the Program at once. The program gets the command
        line "Z:\\...\\exe" followed by the arguments (quoted where they hold blanks), as `wine exe
        args...` would give it; it is started through the driver's launch, whose report carries
        the whole 32-bit exit code (a Linux process's status keeps only its low 8 bits). The
        driver itself is started directly, so that its records land in the program's log."""
        exe = Path(exe)
        name = name or exe.stem
        if exe != self.driver_exe:
            # A name without a folder ("cmd") is a program Wine finds on its own path.
            program = wine_path(exe) if len(exe.parts) > 1 else str(exe)
            line = f'"{program}"' + "".join(" " + subprocess.list2cmdline([str(a)]) for a in args)
            return self.launch(line, cwd=cwd or exe.parent, env=env, name=name)
        # The driver itself (a holder, say) writes its records to the log: started directly.
        log_path = self._next_log(name)
        log = open(log_path, "wb")
        popen = subprocess.Popen([self.loader, str(exe), *[str(a) for a in args]], cwd=str(cwd or exe.parent),
                                 env={**self._env, **(env or {})}, stdout=log, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL)
        log.close()
        program = Program(self, popen, name, log_path)
        self._programs.append(program)
        return program

    def launch(self, command_line, cwd=None, env=None, name="launched"):
        """Starts a program with exactly `command_line` (through the driver, which stays until the
        program ends and reports its exit code) and returns the Program at once."""
        log_path = self._next_log(name)
        log = open(log_path, "wb")
        command = [self.loader, str(self.driver_exe), "launch", "--", command_line]
        if cwd is not None:
            command += ["--cwd", wine_path(cwd)]
        popen = subprocess.Popen(command, env={**self._env, **(env or {})}, stdout=log,
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        log.close()
        program = Program(self, popen, name, log_path, reports_exit=True)
        self._programs.append(program)
        return program

    def end_programs(self, label):
        """Kills the programs of this session still running, after a screenshot of them."""
        if any(program.running() for program in self._programs):
            self.screenshot(f"{label}-left-running", check=False)
        for program in self._programs:
            program.kill()
        self._programs.clear()

    def _next_log(self, name):
        return self.root / f"{self._next_number():03d}-{re.sub(r'[^A-Za-z0-9_.-]+', '_', name)}.log"

    def _next_number(self):
        self._logs += 1
        return self._logs

    # -- the driver --

    def driver(self, *words, check=True, timeout=60):
        """Runs tvxdriver with `words` (commands separated by ";") and returns its records.
        With check, a failing command raises RigError with the driver's message."""
        code, out, err = _run([self.loader, str(self.driver_exe), *[str(w) for w in words]], self._env,
                              timeout + self.start_cost)
        records = parse_records(out)
        if check and code != 0:
            errors = [r for r in records if r.kind == "error"]
            message = errors[0].get("message") if errors else err
            raise RigError(f"tvxdriver {' '.join(map(str, words))}: {message}")
        return records

    def windows(self, include_hidden=False):
        """Top-level windows of every program, front to back, as "window" records."""
        return [r for r in self.driver("list", *(["--all"] if include_hidden else [])) if r.kind == "window"]

    def describe_windows(self):
        """The visible windows and the state of this session's programs, for failure messages."""
        try:
            lines = [f"  {r['hwnd']} {r['class']!r} {r['title']!r}" for r in self.windows()] or ["  (none)"]
        except Exception as error:  # the description only decorates another failure
            lines = [f"  (could not list windows: {error})"]
        for program in self._programs:
            code = program.popen.poll()
            state = "running" if code is None else f"ended with exit code {code}"
            lines.append(f"  program {program.name} (pid {program.pid}): {state}; log {program.log_path}")
        return "\n".join(lines)

    def wait_window(self, title="*", cls=None, text_contains=None, owner=None, with_id=None, timeout=10):
        """Waits for a visible top-level window; returns its "window" record. TITLE is exact,
        "*" for any, or ends in "*" for a prefix."""
        words = ["wait", "--", title, "--timeout", str(int(timeout * 1000))]
        if cls:
            words += ["--class", cls]
        if text_contains:
            words += ["--text-contains", text_contains]
        if owner:
            words += ["--owner", owner]
        if with_id is not None:
            words += ["--with-id", str(with_id)]
        try:
            return self.driver(*words, timeout=timeout + 30)[0]
        except RigError as error:
            shot = self.screenshot(f"wait-failed-{self._next_number():03d}", check=False)
            raise RigError(f"{error}\nscreen: {shot}\nwindows and programs:\n{self.describe_windows()}") from None

    def find_window(self, title="*", cls=None, with_id=None):
        """The frontmost visible top-level window that matches now, or None."""
        words = ["find", "--", title]
        if cls:
            words += ["--class", cls]
        if with_id is not None:
            words += ["--with-id", str(with_id)]
        records = self.driver(*words, check=False)
        return records[0] if records and records[0].kind == "window" else None

    def controls(self, hwnd):
        """Every control of a window, in creation order."""
        return [Control.from_record(r) for r in self.driver("texts", hwnd) if r.kind == "child"]

    def wait_message_box(self, caption=CAPTION, timeout=10, owner=None):
        """Waits for a message box with this caption and reads it."""
        window = self.wait_window(caption, cls="#32770", owner=owner, with_id=MESSAGE_BOX_TEXT_ID,
                                  timeout=timeout)
        return self.read_message_box(window["hwnd"])

    def read_message_box(self, hwnd):
        records = self.driver("texts", hwnd)
        top = records[0]
        controls = [Control.from_record(r) for r in records if r.kind == "child"]
        text = next((c.text for c in controls if c.id == MESSAGE_BOX_TEXT_ID), "")
        buttons = sorted((c for c in controls if c.cls.lower() == "button" and c.visible and c.id in BUTTON_NAMES),
                         key=lambda c: c.rect[0])
        icons = [c.icon for c in controls if c.icon is not None and c.visible]
        default = next((BUTTON_NAMES[c.id] for c in buttons if c.default), None)
        return MessageBox(hwnd=hwnd, caption=top["title"], text=text, buttons=[BUTTON_NAMES[c.id] for c in buttons],
                          icon=icons[0] if icons else ICON_NONE, default=default, owner=top["owner"])

    def press(self, box, button, timeout=10):
        """Presses a message box's button by name ("Yes", "OK", ...) and waits for the box to go."""
        hwnd = box.hwnd if isinstance(box, MessageBox) else box
        if button not in BUTTON_IDS or (isinstance(box, MessageBox) and button not in box.buttons):
            shown = box.buttons if isinstance(box, MessageBox) else sorted(BUTTON_IDS)
            raise RigError(f"no button {button!r} to press; the box has {shown}")
        self.driver("click", hwnd, BUTTON_IDS[button], ";", "waitgone", hwnd, "--timeout", int(timeout * 1000),
                    timeout=timeout + 30)

    def main_dialog(self, timeout=10):
        """Waits for the main dialog and returns a Dialog to drive it."""
        window = self.wait_window("*", cls="#32770", with_id=MAIN_DIALOG_FIELD_ID, timeout=timeout)
        return Dialog(self, window["hwnd"])

    def screenshot(self, name, hwnd="0", check=True):
        """Saves a PNG of a window (or of the whole screen) as <name>.png in the screenshot folder
        and returns its path (None when it could not be made and not `check`)."""
        try:
            folder = screenshot_dir()
            bmp = self.root / re.sub(r"[^A-Za-z0-9_.-]+", "_", f"{self.name}-{name}.bmp")
            self.driver("screenshot", hwnd, wine_path(bmp))
            png = folder / (bmp.stem + ".png")
            subprocess.run(["convert", str(bmp), str(png)], check=True, capture_output=True, timeout=60)
            bmp.unlink()
            return png
        except Exception:
            if check:
                raise
            return None


class Dialog:
    """A dialog of the program under test, addressed by its handle and control ids."""

    def __init__(self, session, hwnd):
        self.session = session
        self.hwnd = hwnd

    def _one(self, *words, kind=None):
        records = self.session.driver(*words)
        return next(r for r in records if kind is None or r.kind == kind)

    @property
    def title(self):
        return self._one("texts", self.hwnd, kind="window")["title"]

    def controls(self):
        return {c.id: c for c in self.session.controls(self.hwnd)}

    def control(self, id_):
        return Control.from_record(self._one("child", self.hwnd, id_, kind="child"))

    def text(self, id_):
        return self._one("gettext", self.hwnd, id_)["value"]

    def wait_text(self, id_, text, contains=False, timeout=10):
        words = ["waittext", self.hwnd, id_, "--", text, "--timeout", int(timeout * 1000)]
        if contains:
            words.append("--contains")
        return self.session.driver(*words, timeout=timeout + 30)[0]["value"]

    def set_text(self, id_, text):
        self.session.driver("settext", self.hwnd, id_, "--", text)

    def type(self, id_, text):
        self.session.driver("type", self.hwnd, id_, "--", text)

    def key(self, id_, vk):
        self.session.driver("key", self.hwnd, id_, vk)

    def click(self, id_):
        """Presses a button (BM_CLICK, posted)."""
        self.session.driver("click", self.hwnd, id_)

    def mouse_click(self, id_, x=None, y=None, kind="lclick"):
        """Posts mouse messages at a control (lclick, rclick or dblclick)."""
        self.session.driver(kind, self.hwnd, id_, *([] if x is None else [x, y]))

    def checked(self, id_):
        return self._one("check", self.hwnd, id_)["value"] == "1"

    def visible(self, id_):
        return self._one("visible", self.hwnd, id_)["value"] == "1"

    def enabled(self, id_):
        return self._one("enabled", self.hwnd, id_)["value"] == "1"

    def pixel(self, id_, x, y):
        record = self._one("pixel", self.hwnd, id_, x, y)
        return (int(record["r"]), int(record["g"]), int(record["b"]))

    def focus(self):
        return self._one("focus", self.hwnd)

    def screenshot(self, name):
        return self.session.screenshot(name, self.hwnd)

    def wait_gone(self, timeout=10):
        self.session.driver("waitgone", self.hwnd, "--timeout", int(timeout * 1000), timeout=timeout + 30)


# Sessions still open when the interpreter stops (an error, ^C, or ctest's SIGTERM on a timeout)
# are closed on the way out, so no Xvfb, wineserver or program of theirs stays behind.
_live_sessions = []


def _close_live_sessions():
    for session in list(_live_sessions):
        with contextlib.suppress(Exception):
            session.close()


atexit.register(_close_live_sessions)
if signal.getsignal(signal.SIGTERM) in (signal.SIG_DFL, None):
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))


# ---- test cases --------------------------------------------------------------------------

class WineTestCase(unittest.TestCase):
    """One WineSession for the class (`cls.wine`), a fresh work folder per test (`self.work`).
    A test's work folder and the session's prefix are kept when a test fails; their paths are
    printed."""

    wine = None
    arch = None      # "x86" or "x64" to ask for that stub; None: the machine's (default_arch)
    zone = "UTC"     # the session's TZ, e.g. "Europe/Berlin" for a zone with summer time
    floppy = False   # True: the session has a floppy drive A: (WineSession.insert_disk)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls._failed = False
        cls.wine = WineSession(cls.__name__, ARCHES[cls.arch] if cls.arch else None, zone=cls.zone,
                               floppy=cls.floppy)
        try:
            cls.wine.start()
        except BaseException:
            cls.wine.close(keep=True)
            raise
        timings = ", ".join(f"{k} {v:.1f} s" for k, v in cls.wine.timings.items())
        arch = cls.wine.arch
        how = " under QEMU user-mode emulation" if cls.wine.emulated else ""
        print(f"\nrig: {cls.__name__}: stub {arch.stub} ({arch.name}, {arch.winearch} prefix, "
              f"{Path(cls.wine.loader).name}{how}); {timings}", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        if cls.wine is not None:
            cls.wine.close(keep=cls._failed)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.work = self.wine.work_folder(self.id().rsplit(".", 1)[-1])

    def tearDown(self):
        self.end_programs()
        super().tearDown()

    def end_programs(self, label=None):
        """Ends the programs still running, after a picture of the screen; a subtest that may
        leave one behind calls this itself."""
        self.wine.end_programs(label or self.id().rsplit(".", 1)[-1])

    def run(self, result=None):
        result = result or self.defaultTestResult()
        before = len(result.failures) + len(result.errors)
        super().run(result)
        if len(result.failures) + len(result.errors) > before:
            type(self)._failed = True
            if getattr(self, "work", None):
                print(f"rig: kept the work folder {self.work}", file=sys.stderr)
        return result

    def image(self, inputs, *options, name="sfx.exe"):
        """Builds a self-extractor in the work folder with this session's stub (see build_image)."""
        return build_image(self.work / name, inputs, *options, arch=self.wine.arch)
