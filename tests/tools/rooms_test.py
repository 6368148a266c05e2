"""tools/rooms: the rooms of the tree and the include arrows between them.

The tree itself must have no fault; a copy of its rooms with one forbidden include must
fail, and small trees show each fault the tool names.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("QV_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
ROOMS = os.path.join(ROOT, "tools", "rooms")
sys.dont_write_bytecode = True  # no cache files in the source tree

# A small architecture note: base below lib, lib and peer on one level, top above both.
NOTE = """\
| Level | Room | Folders | Library | Holds |
|---|---|---|---|---|
| 0 | base | `src/base` | b | x |
| 1 | lib | `src/lib` | l | x |
| 1 | peer | `src/peer` | p | x |
| 2 | top | `app` | t | x |
"""

# A tree without faults: each room includes only lower ones, written both ways.
CLEAN = {
    "src/base/a.h": "#pragma once\n#include <string>\n",
    "src/base/a.cpp": '#include "base/a.h"\n',
    "src/lib/l.h": '#pragma once\n#include "base/a.h"\n',
    "src/lib/l.cpp": '#include "lib/l.h"\n#include "src/base/a.h"\n',
    "src/peer/p.h": '#pragma once\n#include "base/a.h"\n',
    "app/main.cpp": '#include "lib/l.h"\n#include "peer/p.h"\n#include "app/run.h"\n',
    "app/run.h": "#pragma once\n",
    "src/base/CMakeLists.txt": "add_library(qv_base STATIC a.cpp)\n",
    "src/lib/CMakeLists.txt": "add_library(qv_lib STATIC l.cpp)\ntarget_link_libraries(qv_lib PUBLIC qv_base)\n",
}


def run_rooms(root):
    """Status, standard output and standard error of tools/rooms on the tree root."""
    r = subprocess.run([sys.executable, ROOMS, "--root", root], capture_output=True, text=True)
    return r.returncode, r.stdout, r.stderr


class RoomsOfTheTree(unittest.TestCase):

    def test_the_tree_keeps_its_rooms(self):
        """Every file in a room, every include downwards, no circle."""
        status, out, err = run_rooms(ROOT)
        self.assertEqual(err, "")
        self.assertEqual(status, 0)
        # the drawing names each room of the note with what it includes
        self.assertRegex(out, r"(?m)^ 3 sim +src/sim +-> base \(\d+\), glm \(\d+\), geometry \(\d+\)$")
        self.assertRegex(out, r"(?m)^10 python +python +-> ")

    def test_a_forbidden_include_in_a_copy_of_the_tree_fails(self):
        """Physics including the view is caught, at its file and line."""
        with tempfile.TemporaryDirectory() as tmp:
            for top in ("src", "control", "app", "python", "docs"):
                shutil.copytree(os.path.join(ROOT, top), os.path.join(tmp, top))
            header = os.path.join(tmp, "src", "sim", "dcgraph.h")
            with open(header) as f:
                lines = f.read().count("\n")
            with open(header, "a") as f:
                f.write('#include "view/draw_robot.h"\n')
            status, _, err = run_rooms(tmp)
            self.assertEqual(status, 1)
            self.assertIn(f'src/sim/dcgraph.h:{lines + 1}: room sim (level 3) includes '
                          f'"view/draw_robot.h" of room view (level 8), a higher one', err)
            # the view includes the robot graph, so the two rooms now stand in a circle
            self.assertIn("rooms include each other in a circle: sim view", err)


class RoomFaults(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def make_tree(self, files, note=NOTE):
        """Writes the note and the files (path -> text) under the temporary root."""
        tree = dict(CLEAN)
        tree.update(files)
        tree["docs/architecture.md"] = note
        for path, text in tree.items():
            if text is None:
                continue
            full = os.path.join(self.tmp, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)

    def test_a_tree_without_faults_passes_and_draws_its_arrows(self):
        self.make_tree({})
        status, out, err = run_rooms(self.tmp)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines(), [
            " 0 base       src/base                 -> -",
            " 1 lib        src/lib                  -> base (2)",
            " 1 peer       src/peer                 -> base (1)",
            " 2 top        app                      -> lib (1), peer (1)",
        ])

    def test_each_fault_is_named(self):
        """One fault per case, with the message that names it."""
        cases = [
            ("an include upwards",
             {"src/base/a.cpp": '#include "base/a.h"\n#include "lib/l.h"\n'},
             'src/base/a.cpp:2: room base (level 0) includes "lib/l.h" of room lib (level 1), a higher one'),
            ("an include on the own level",
             {"src/peer/p.cpp": '#include "lib/l.h"\n'},
             'src/peer/p.cpp:1: room peer (level 1) includes "lib/l.h" of room lib (level 1), its own level'),
            ("a circle of files inside one room",
             {"app/x.h": '#pragma once\n#include "app/y.h"\n', "app/y.h": '#pragma once\n#include "app/x.h"\n'},
             "files include each other in a circle: app/x.h app/y.h"),
            ("a file that includes itself",
             {"app/z.h": '#include "app/z.h"\n'},
             "files include each other in a circle: app/z.h"),
            ("a file in no room",
             {"src/stray/s.cpp": "int s;\n"},
             "src/stray/s.cpp lies in no room of docs/architecture.md"),
            ("an include of a file that does not exist",
             {"app/w.cpp": '#include "lib/missing.h"\n'},
             'app/w.cpp:1: "lib/missing.h" names no file of the tree'),
            ("a link upwards",
             {"src/base/CMakeLists.txt": "add_library(qv_base STATIC a.cpp)\n"
                                         "target_link_libraries(qv_base PUBLIC\n  qv_lib)\n"},
             "src/base/CMakeLists.txt:2: room base (level 0) links qv_lib of room lib (level 1)"),
            ("a link of a library no room makes",
             {"src/lib/CMakeLists.txt": "add_library(qv_lib STATIC l.cpp)\n"
                                        "target_link_libraries(qv_lib PUBLIC qv_base qv_gone)\n"},
             "src/lib/CMakeLists.txt:2: links qv_gone, which no room makes"),
            ("an include of a file outside every room",
             {"app/t.cpp": '#include "tests/helper.h"\n', "tests/helper.h": "#pragma once\n"},
             'app/t.cpp:1: "tests/helper.h" is outside every room'),
        ]
        for name, files, message in cases:
            with self.subTest(name):
                shutil.rmtree(self.tmp)
                os.makedirs(self.tmp)
                self.make_tree(files)
                status, _, err = run_rooms(self.tmp)
                self.assertEqual(status, 1)
                self.assertIn("rooms: " + message + "\n", err)

    def test_a_circle_of_rooms_is_named(self):
        """Rooms that include each other: with the levels given as written, both includes
        cannot point downwards, and the circle is named beside the wrong-way include."""
        self.make_tree({"src/base/b.cpp": '#include "peer/p.h"\n'})
        status, _, err = run_rooms(self.tmp)
        self.assertEqual(status, 1)
        self.assertIn("rooms include each other in a circle: base peer", err)

    def test_a_room_whose_folder_is_gone(self):
        self.make_tree({}, NOTE + "| 3 | gone | `src/gone` | g | x |\n")
        status, _, err = run_rooms(self.tmp)
        self.assertEqual(status, 1)
        self.assertIn("rooms: room gone: its folder src/gone does not exist\n", err)

    def test_no_note_is_a_mistake_of_the_user(self):
        status, _, err = run_rooms(self.tmp)
        self.assertEqual(status, 2)
        self.assertIn("no architecture note", err)


if __name__ == "__main__":
    unittest.main()
