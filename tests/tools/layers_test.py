"""The include rules of the program's folders.

The folders form layers, lowest first; a file may include files of its own layer and of the
layers below it, never of one above. Within and across the layers, the components (a header
with the sources of the same name, `_win32` and `_posix` variants included) include each other
without a circle. The builder's folders are layers too, on top of the program's portable ones
(never its windows, ui/ and app/). The test reads every `#include "..."` of the program's and
the builder's sources.
"""
import os
import re
import sys
import unittest

LAYERS = ["runtime", "inflate", "archive", "image", "ui", "app"]
# The builder's stack: the program's portable layers, then its own folders, main.cpp last.
BUILDER = ["tools/sfxbuild/base", "tools/sfxbuild/zip", "tools/sfxbuild/image", "tools/sfxbuild/commands",
           "tools/sfxbuild"]
BUILDER_STACK = LAYERS[:4] + BUILDER
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_DIR = os.environ.get("TORVEX_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")


def component(path):
    """runtime/host_posix.cpp -> runtime/host"""
    stem = os.path.splitext(path)[0]
    return re.sub(r"_(win32|posix)$", "", stem)


def layer_of(path):
    """tools/sfxbuild/zip/cipher.h -> tools/sfxbuild/zip; None for a file of no layer."""
    folder = os.path.dirname(path)
    return folder if folder in LAYERS or folder in BUILDER else None


def read_includes(root):
    """{file: [included files of ours]} for every source of the layer folders."""
    includes = {}
    for layer in LAYERS + BUILDER:
        folder = os.path.join(root, layer)
        for name in sorted(os.listdir(folder)):
            if name.endswith((".h", ".cpp")):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    found = INCLUDE.findall(f.read())
                includes[f"{layer}/{name}"] = [i for i in found if layer_of(i)]
    return includes


def upward_includes(includes):
    """Includes of a higher layer of the file's own stack, or of a layer outside it."""
    up = []
    for f, found in includes.items():
        stack = BUILDER_STACK if layer_of(f) in BUILDER else LAYERS
        for i in found:
            if layer_of(i) not in stack or stack.index(layer_of(i)) > stack.index(layer_of(f)):
                up.append((f, i))
    return up


def circles(includes):
    """Every circle among components, each as the list of components along it."""
    edges = {}
    for f, found in includes.items():
        for i in found:
            if component(i) != component(f):
                edges.setdefault(component(f), set()).add(component(i))
    found_circles, state, path = [], {}, []

    def visit(node):
        state[node] = "open"
        path.append(node)
        for to in sorted(edges.get(node, ())):
            if state.get(to) == "open":
                found_circles.append(path[path.index(to):] + [to])
            elif to not in state:
                visit(to)
        path.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node)
    return found_circles


class LayerRules(unittest.TestCase):
    def setUp(self):
        self.includes = read_includes(SOURCE_DIR)

    def test_every_layer_folder_has_sources(self):
        for layer in LAYERS:
            self.assertTrue(any(f.startswith(layer + "/") for f in self.includes), layer)

    def test_no_include_points_up(self):
        self.assertEqual(upward_includes(self.includes), [])

    def test_no_circle_among_components(self):
        self.assertEqual(circles(self.includes), [])

    def test_every_included_file_exists(self):
        for f, found in self.includes.items():
            for i in found:
                self.assertTrue(os.path.exists(os.path.join(SOURCE_DIR, i)), f"{f} includes {i}")


class TheRulesCatch(unittest.TestCase):
    """The checks themselves, on made-up include lists."""

    def test_an_upward_include_is_reported(self):
        includes = {"inflate/inflater.cpp": ["archive/archive_input.h", "runtime/host.h"]}
        self.assertEqual(upward_includes(includes), [("inflate/inflater.cpp", "archive/archive_input.h")])

    def test_an_include_outside_the_stack_or_up_the_builder_is_reported(self):
        includes = {
            "archive/record_walker.cpp": ["tools/sfxbuild/base/byte_io.h"],
            "tools/sfxbuild/zip/cipher.cpp": ["tools/sfxbuild/commands/arguments.h", "inflate/crc32.h"],
            "tools/sfxbuild/commands/info.cpp": ["ui/meter.h", "tools/sfxbuild/image/pe_image.h"],
            "tools/sfxbuild/main.cpp": ["tools/sfxbuild/commands/commands.h", "runtime/host.h"],
        }
        self.assertEqual(upward_includes(includes), [
            ("archive/record_walker.cpp", "tools/sfxbuild/base/byte_io.h"),
            ("tools/sfxbuild/zip/cipher.cpp", "tools/sfxbuild/commands/arguments.h"),
            ("tools/sfxbuild/commands/info.cpp", "ui/meter.h"),
        ])

    def test_a_circle_through_sources_is_reported(self):
        includes = {
            "archive/a.cpp": ["archive/b.h"], "archive/b.cpp": ["archive/c.h"],
            "archive/c_posix.cpp": ["archive/a.h"], "archive/a.h": [], "archive/b.h": [], "archive/c.h": [],
        }
        self.assertEqual(circles(includes), [["archive/a", "archive/b", "archive/c", "archive/a"]])

    def test_a_source_including_its_own_header_is_no_circle(self):
        includes = {"runtime/host_win32.cpp": ["runtime/host.h"], "runtime/host.h": []}
        self.assertEqual(circles(includes), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])
