"""tools/check-floors against small source trees and link graphs: a sound tree passes, and each kind of
fault is named.

Usage: python3 tests/tools/check_floors_test.py   (the check_floors_faults test)
"""

import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK_FLOORS = Path(__file__).resolve().parents[2] / "tools" / "check-floors"

# A sound tree: one folder on most floors, each including only downwards.
FILES = {
    "util/text.hpp": "",
    "util/text.cpp": '#include "util/text.hpp"\n',
    "base/files.cpp": '#include "util/text.hpp"\n',
    "keys/keys.cpp": '#include "util/text.hpp"\n',
    "platform/hotkeys/hotkeys.hpp": "",
    "platform/hotkeys/hotkeys_x11.cpp": '#include "platform/hotkeys/hotkeys.hpp"\n#include <xcb/xcb.h>\n',
    "platform/process/process_posix.cpp": "",
    "settings/settings.cpp": '#include "keys/keys.hpp"\n',
    "wiring/run.cpp": '#include "platform/hotkeys/hotkeys.hpp"\n',
    "wiring/setup.cpp": "",
    "main.cpp": "",
}

LIBRARIES = {
    "corvella_foundation": (["util/text.cpp", "base/files.cpp"], []),
    "corvella_keys": (["keys/keys.cpp"], ["corvella_foundation"]),
    "corvella_hotkeys": (["platform/hotkeys/hotkeys_x11.cpp"], ["corvella_keys", "corvella_warnings"]),
    "corvella_process": (["platform/process/process_posix.cpp"], []),
    "corvella_service": (["settings/settings.cpp"], ["corvella_keys"]),
    "corvella_wiring": (["wiring/run.cpp", "wiring/setup.cpp"],
                        ["corvella_service", "corvella_hotkeys", "corvella_process"]),
    "corvella": (["main.cpp"], ["corvella_wiring"]),
    # Compiles nothing of src/: not a library of the floors.
    "corvella_warnings": ([], []),
}


def graph(libraries):
    return {name: {"type": "STATIC_LIBRARY", "sources": sources, "links": links}
            for name, (sources, links) in libraries.items()}


class CheckFloors(unittest.TestCase):
    def run_check(self, files=None, libraries=None):
        with tempfile.TemporaryDirectory() as folder:
            src = Path(folder) / "src"
            for name, text in (files or FILES).items():
                (src / name).parent.mkdir(parents=True, exist_ok=True)
                (src / name).write_text(text)
            (src / "keys/keys.hpp").write_text("")
            links = Path(folder) / "floors-links.json"
            links.write_text(json.dumps(graph(libraries or LIBRARIES)))
            done = subprocess.run([sys.executable, str(CHECK_FLOORS), "--links", str(links), str(src)],
                                  capture_output=True, text=True)
            return done.returncode, done.stderr

    def test_a_sound_tree_passes(self):
        code, errors = self.run_check()
        self.assertEqual((code, errors), (0, ""))

    def test_each_fault_is_named(self):
        def with_library(name, sources, links):
            return {**LIBRARIES, name: (sources, links)}

        cases = [
            ("an include that runs up",
             {**FILES, "keys/keys.cpp": '#include "platform/hotkeys/hotkeys.hpp"\n'}, None,
             "keys/keys.cpp: includes platform/hotkeys/hotkeys.hpp, which runs up from values (keys) to platform"),
            ("a desktop header above the platform floor",
             {**FILES, "settings/settings.cpp": "#include <gtk/gtk.h>\n"}, None,
             "settings/settings.cpp: includes <gtk/gtk.h>, a desktop library that only the platform floor may include"),
            ("a desktop header in the foundation",
             {**FILES, "base/files.cpp": "#include <curl/curl.h>\n"}, None,
             "base/files.cpp: includes <curl/curl.h>"),
            ("a link that runs up", None,
             with_library("corvella_hotkeys", ["platform/hotkeys/hotkeys_x11.cpp"], ["corvella_service"]),
             "library corvella_hotkeys: links corvella_service, which runs up from platform to service"),
            ("a library over two floors", None,
             {**with_library("corvella_service", ["settings/settings.cpp", "keys/keys.cpp"], []),
              "corvella_keys": ([], [])},
             "library corvella_service: mixes floors values (keys), service (settings)"),
            ("two facilities in one library", None,
             {**with_library("corvella_hotkeys",
                             ["platform/hotkeys/hotkeys_x11.cpp", "platform/process/process_posix.cpp"], []),
              "corvella_process": ([], [])},
             "library corvella_hotkeys: holds more than one facility (platform/hotkeys, platform/process)"),
            ("a folder spread over two libraries", None,
             {**with_library("corvella_wiring", ["wiring/run.cpp"], ["corvella_service", "corvella_hotkeys"]),
              "corvella_setup": (["wiring/setup.cpp"], [])},
             "folder wiring: spread over libraries"),
            ("a source in no library", None,
             with_library("corvella_wiring", ["wiring/run.cpp"], ["corvella_service", "corvella_hotkeys"]),
             "wiring/setup.cpp: compiled into no library"),
            ("libraries that link round in a loop", None,
             with_library("corvella_foundation", ["util/text.cpp", "base/files.cpp"], ["corvella_foundation_b"])
             | {"corvella_foundation_b": (["util/text.hpp"], ["corvella_foundation"])},
             "library loop: corvella_foundation -> corvella_foundation_b -> corvella_foundation"),
        ]
        for what, files, libraries, expected in cases:
            with self.subTest(what):
                code, errors = self.run_check(files, libraries)
                self.assertEqual(code, 1)
                self.assertIn(expected, errors)


if __name__ == "__main__":
    unittest.main()
