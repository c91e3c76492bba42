"""The include-order check: the tree as it stands passes, and throwaway trees
with one include against the order fail, naming it."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECK = ROOT / ".ci" / "check_layers.py"


def check(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


class LayerOrder(unittest.TestCase):
    def test_the_tree_keeps_the_order(self):
        r = check(ROOT / "src")
        self.assertEqual(r.returncode, 0, r.stdout)

    def test_an_include_against_the_order_is_named(self):
        cases = [
            # (file, its include, whether the order allows it)
            ("coder/estimator.cpp", "context/suffix_tree.h", True),
            ("blocks/block_encoder.cpp", "vorl.h", False),
            ("api/coding_calls.cpp", "vorl.h", True),
            ("coder/estimator.cpp", "blocks/block_options.h", False),
            ("frame/records.cpp", "run/coding_run.h", False),
            ("cli/slash/echo.cpp", "cli/files.h", True),
            ("cli/slash/echo.cpp", "cli/conventional/listing.h", False),
            ("cli/files.cpp", "cli/slash/echo.h", False),
            ("cli/main.cpp", "cli/slash/slash_flow.h", True),
            ("cli/conventional/main.cpp", "cli/slash/slash_flow.h", False),
            ("platform/tick.cpp", "common/status.h", False),
            ("alloc/block_allocator.cpp", "common/status.h", True),
        ]
        for file, target, allowed in cases:
            with self.subTest(file=file, target=target), tempfile.TemporaryDirectory() as d:
                src = pathlib.Path(d)
                (src / file).parent.mkdir(parents=True)
                (src / file).write_text(f'#include "{target}"\n#include <vector>\n')
                r = check(src)
                self.assertEqual(r.returncode, 0 if allowed else 1, r.stdout)
                if not allowed:
                    self.assertIn(f"{file}:1: ", r.stdout)
                    self.assertIn(target, r.stdout)


if __name__ == "__main__":
    unittest.main()
