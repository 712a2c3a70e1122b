"""The one seam style between the program and its platform.

Every platform call of the portable code is a function declared once (runtime/host.h for the
operating system, runtime/run_ui.h for the run's windows) with a Win32 body in the stub and a
POSIX stand-in natively; none is reached through a table or a pointer that the program carries.
Tests, fuzzers and benchmarks steer the stand-ins through their hooks, and install a hook only
with a ScopedHook, so that a failing test cannot leave one behind for the tests after it.
"""
import os
import re
import sys
import unittest

SOURCE_DIR = os.environ.get("TORVEX_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
LAYERS = ["runtime", "inflate", "archive", "image", "ui", "app"]

# Pointers to functions that the program may hold: the decoder's byte source and sink, which
# the layer above plugs in (they are no platform seam), and the shell functions that start-up
# binds at run time from Shell32.dll.
ALLOWED_POINTERS = {
    "inflate/archive_input.h": {"Source"},
    "inflate/output_buffer.h": {"Sink"},
    "runtime/shell_functions.h": {"BrowseForFolder", "GetMalloc", "GetPathFromIDList"},
}
POINTER = re.compile(r"\(\s*(?:WINAPI\s*)?\*\s*(\w+)\s*\)\s*\(")
# A hook set by hand: an assignment to a host hook or to the recorder's answer hook.
HOOK_SET_BY_HAND = re.compile(r"(HostPosix::\w+|\banswerHook)\s*=(?!=)")
DECLARED = re.compile(r"^\s*(?:\[\[noreturn\]\]\s*)?[\w\s\*&:]+?[\s\*&](\w+)\(([^;{]*)\);", re.M)


def read(path):
    with open(os.path.join(SOURCE_DIR, path), encoding="utf-8") as f:
        return f.read()


def strip_comments(text):
    return re.sub(r"//[^\n]*", "", text)


def pointers_in_program(root):
    """{file: {names of the function pointers it declares}} for the program's portable files
    (a Win32 body may bind an optional export at run time; a stand-in may hold hooks)."""
    found = {}
    for layer in LAYERS:
        for name in sorted(os.listdir(os.path.join(root, layer))):
            if name.endswith((".h", ".cpp")) and not re.search(r"_(win32|posix)\.(cpp|h)$", name):
                names = set(POINTER.findall(strip_comments(read(f"{layer}/{name}"))))
                if names:
                    found[f"{layer}/{name}"] = names
    return found


def unexpected_pointers(found):
    return {f: names - ALLOWED_POINTERS.get(f, set()) for f, names in found.items()
            if names - ALLOWED_POINTERS.get(f, set())}


def hooks_set_by_hand(root):
    """(file, line) for every hook a test, fuzzer or benchmark sets without a ScopedHook."""
    found = []
    for folder in ("tests/unit", "tests/fuzz", "tests/bench"):
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    path = os.path.relpath(os.path.join(dirpath, name), root)
                    for number, line in enumerate(strip_comments(read(path)).splitlines(), 1):
                        if HOOK_SET_BY_HAND.search(line):
                            found.append((path, number))
    return found


def without_bodies(text):
    """The text with every brace-enclosed body left out."""
    out, depth = [], 0
    for c in text:
        depth += c == "{"
        if depth == 0:
            out.append(c)
        depth -= c == "}" and depth > 0
    return "".join(out)


def declared_functions(header, namespace):
    """Names of the functions declared in the header's namespace blocks (inline ones excluded)."""
    names = set()
    for block in re.findall(r"namespace %s \{(.*?)\n\}" % namespace, strip_comments(read(header)), re.S):
        names.update(m.group(1) for m in DECLARED.finditer(without_bodies(block)))
    return names


def defined_functions(source, namespace):
    return set(re.findall(r"^[^\s/#][^\n(]*\b%s::(\w+)\(" % namespace, read(source), re.M))


class OneSeamStyle(unittest.TestCase):
    def test_no_table_or_pointer_of_platform_calls(self):
        self.assertEqual(unexpected_pointers(pointers_in_program(SOURCE_DIR)), {})

    def test_every_host_call_has_a_win32_body_and_a_posix_stand_in(self):
        declared = declared_functions("runtime/host.h", "Host")
        self.assertIn("Allocate", declared)
        for source in ("runtime/host_win32.cpp", "runtime/host_posix.cpp"):
            self.assertEqual(declared - defined_functions(source, "Host"), set(), source)

    def test_every_window_call_of_the_run_has_a_win32_body_and_a_recorder(self):
        declared = declared_functions("runtime/run_ui.h", "RunUi")
        self.assertIn("Show", declared)
        for source in ("ui/run_ui_win32.cpp", "runtime/run_ui_posix.cpp"):
            self.assertEqual(declared - defined_functions(source, "RunUi"), set(), source)

    def test_tests_install_hooks_only_with_a_scoped_hook(self):
        self.assertEqual(hooks_set_by_hand(SOURCE_DIR), [])


class TheRulesCatch(unittest.TestCase):
    """The checks themselves, on made-up text."""

    def test_a_table_of_function_pointers_is_reported(self):
        table = "struct FolderEnvironment {\n  uint32_t (*ReadVariable)(const char* name);\n};"
        found = {"ui/target_folder.h": set(POINTER.findall(table))}
        self.assertEqual(unexpected_pointers(found), {"ui/target_folder.h": {"ReadVariable"}})

    def test_a_hook_set_and_reset_by_hand_is_reported(self):
        self.assertTrue(HOOK_SET_BY_HAND.search("  HostPosix::FindHook = FakeFind;"))
        self.assertTrue(HOOK_SET_BY_HAND.search("  runUiRecorder.answerHook = Answer;"))
        self.assertFalse(HOOK_SET_BY_HAND.search("  ScopedHook find(HostPosix::FindHook, FakeFind);"))
        self.assertFalse(HOOK_SET_BY_HAND.search("  if (HostPosix::FindHook == nullptr)"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])
