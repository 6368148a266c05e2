"""tools/plot on synthetic run folders: valid figures and the right figures in summary.md."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from importlib.machinery import SourceFileLoader

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("QV_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
PLOT = os.path.join(ROOT, "tools", "plot")
sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, HERE)
import synthetic_run  # noqa: E402
from synthetic_run import Schedule  # noqa: E402

ALL_FIGURES = ["nmse.png", "tracking_rms.png", "positions_feedback.png", "positions_last.png",
               "torques_feedback.png", "torques_last.png", "receptive_fields.png"]


def check_png(test, path):
    """Asserts that path is a complete PNG: signature, chunk CRCs, image data of the right size."""
    with open(path, "rb") as f:
        data = f.read()
    test.assertGreater(len(data), 10000, path)
    test.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n", path)
    chunks, k = [], 8
    while k < len(data):
        length, kind = struct.unpack(">I4s", data[k:k + 8])
        body = data[k + 8:k + 8 + length]
        crc, = struct.unpack(">I", data[k + 8 + length:k + 12 + length])
        test.assertEqual(zlib.crc32(kind + body), crc, "%s chunk %s" % (path, kind))
        chunks.append((kind, body))
        k += 12 + length
    test.assertEqual(chunks[0][0], b"IHDR")
    test.assertEqual(chunks[-1][0], b"IEND")
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    test.assertGreater(width, 300)
    test.assertGreater(height, 200)
    channels = {2: 3, 6: 4}[colour]
    pixels = zlib.decompress(b"".join(b for kind, b in chunks if kind == b"IDAT"))
    test.assertEqual(len(pixels), height * (1 + width * channels * depth // 8))
    test.assertGreater(len(set(pixels)), 16, "%s is blank" % path)


def table_rows(text, first_header):
    """Cells of the Markdown table whose header starts with first_header, one list per row."""
    lines = text.split("\n")
    start = next(k for k, l in enumerate(lines) if l.startswith("| " + first_header + " |"))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append([c.strip() for c in line.strip("|").split("|")])
    return rows


class PlotTest(unittest.TestCase):

    def setUp(self):
        """A temporary folder for the run folders of one test."""
        self.dir = tempfile.mkdtemp(prefix="plot_test_")
        self.run_dir = os.path.join(self.dir, "run")

    def tearDown(self):
        """Removes the temporary folder."""
        shutil.rmtree(self.dir)

    def plot(self, expect_status=0):
        """Runs tools/plot on the run folder; returns its standard error."""
        p = subprocess.run([PLOT, self.run_dir], capture_output=True, text=True)
        self.assertEqual(p.returncode, expect_status, p.stderr)
        return p.stderr

    def summary(self):
        """The text of the run's summary.md."""
        with open(os.path.join(self.run_dir, "summary.md")) as f:
            return f.read()

    def check_figures(self, expected):
        """Exactly the expected figures exist, are valid and are linked from summary.md."""
        plots = os.path.join(self.run_dir, "plots")
        self.assertEqual(sorted(os.listdir(plots)), sorted(expected))
        text = self.summary()
        links = re.findall(r"!\[[^\]]*\]\(([^)]*)\)", text)
        self.assertEqual(sorted(links), sorted("plots/" + f for f in expected))
        for link in links:
            check_png(self, os.path.join(self.run_dir, link))

    def check_tracking(self, s, expected, last_step):
        """Tracking table: (iteration, steps text, control) rows, RMS of the synthetic errors."""
        rows = table_rows(self.summary(), "iteration | steps")
        self.assertEqual([tuple(r[:3]) for r in rows], expected)
        S = s.iteration_steps
        for r in rows:
            # iteration m: steps (m-1)S+1 .. mS, step 0 in iteration 1
            m = int(r[0])
            steps = range(0 if m == 1 else (m - 1) * S + 1, min(m * S, last_step) + 1)
            squares = [[s.error(j, i) ** 2 for j in steps] for i in range(s.n)]
            for i in range(s.n):
                rms = (sum(squares[i]) / len(steps)) ** 0.5
                self.assertAlmostEqual(float(r[3 + i]) / rms, 1, delta=1e-3)
            rms_all = (sum(map(sum, squares)) / (s.n * len(steps))) ** 0.5
            self.assertAlmostEqual(float(r[3 + s.n]) / rms_all, 1, delta=1e-3)

    def test_complete_run(self):
        s = Schedule()
        synthetic_run.write_run(self.run_dir, s, empty_iterations=(2,))
        self.plot()
        self.check_figures(ALL_FIGURES)
        self.check_tracking(s, [("1", "401", "feedback"), ("2", "400", "switch"),
                                ("3", "400", "model-based")], s.simulation_length)
        text = self.summary()
        self.assertIn("model-based control after step 600", text)
        self.assertIn("Final evaluation: iteration 3.", text)
        final = table_rows(text, "joint")
        self.assertEqual([r[0] for r in final], ["0", "1", "2"])
        for i, r in enumerate(final):
            self.assertAlmostEqual(float(r[1]) / s.nmse(3, i), 1, delta=1e-3)
            self.assertAlmostEqual(float(r[2]) / s.mse(3, i), 1, delta=1e-3)
            self.assertEqual(int(r[3]), s.rfs(3, i))
        every = table_rows(text, "iteration | nMSE joint 0")
        self.assertEqual([r[0] for r in every], ["1", "2", "3"])
        self.assertEqual(every[1][1:4], ["-", "-", "-"])  # iteration without test rows
        self.assertEqual([int(c) for c in every[1][4:]], [s.rfs(2, i) for i in range(3)])

    def test_run_without_evaluations(self):
        # stopped at step 250, before the first evaluation at step 400, in the middle of a line
        s = Schedule()
        synthetic_run.write_run(self.run_dir, s, last_step=250, partial_line=True)
        self.plot()
        self.check_figures(["tracking_rms.png", "positions_feedback.png", "positions_last.png",
                            "torques_feedback.png", "torques_last.png"])
        text = self.summary()
        self.assertIn("No evaluations yet.", text)
        self.assertIn("PD control only so far.", text)
        self.assertIn("251 steps recorded", text)
        self.check_tracking(s, [("1", "251 (partial)", "feedback")], 250)
        self.assertIn("Positions over a PD-only iteration", text)

    def test_settings_from_log(self):
        # table of (schedule, log written, expected tracking rows)
        cases = [
            (Schedule(iteration_length=2, switch=5000, simulation_length=700, start_training_at=0),
             True, [("1", "201", "feedback"), ("2", "200", "feedback"), ("3", "200", "feedback"),
                    ("4", "100 (partial)", "feedback")]),
            # without QV.log the defaults hold: 4000 steps per iteration, no switch yet
            (Schedule(iteration_length=40, switch=10000, simulation_length=1200), False,
             [("1", "1201 (partial)", "feedback")]),
        ]
        for s, log, expected in cases:
            with self.subTest(iteration_length=s.iteration_length, log=log):
                shutil.rmtree(self.run_dir, ignore_errors=True)
                synthetic_run.write_run(self.run_dir, s, evaluations=False, log=log)
                self.plot()
                self.check_tracking(s, expected, s.simulation_length)
                self.assertIn("%d steps per iteration" % s.iteration_steps, self.summary())

    def test_non_finite_errors(self):
        # a column of constant targets or without answers gives nan or inf
        s = Schedule()
        synthetic_run.write_run(self.run_dir, s)
        with open(os.path.join(self.run_dir, "test_nmse"), "a") as f:
            f.write(" -nan 0.25 inf\n")
        with open(os.path.join(self.run_dir, "report"), "a") as f:
            f.write("-" * 34 + "\nEnd of iteration 4\n")
        self.plot()
        self.check_figures(ALL_FIGURES)
        final = table_rows(self.summary(), "joint")
        self.assertEqual([r[1] for r in final], ["nan", "0.25", "inf"])
        self.assertIn("Final evaluation: iteration 4.", self.summary())

    def test_refused_folders(self):
        # (folder contents, message)
        cases = [(None, "no run folder"), ("empty", "no data in")]
        for contents, message in cases:
            with self.subTest(message=message):
                shutil.rmtree(self.run_dir, ignore_errors=True)
                if contents == "empty":
                    os.makedirs(self.run_dir)
                self.assertIn(message, self.plot(expect_status=1))

    def compare(self, runs, out, expect_status=0):
        """Runs tools/plot --compare on two run folders; returns its standard output and error."""
        p = subprocess.run([PLOT, "--compare"] + runs + [out], capture_output=True, text=True)
        self.assertEqual(p.returncode, expect_status, p.stderr)
        return p.stdout + p.stderr

    def test_compare_two_learners(self):
        runs = [os.path.join(self.dir, name) for name in ("first", "second")]
        out = os.path.join(self.dir, "compared")
        for rundir in runs:
            synthetic_run.write_run(rundir, Schedule())
        with open(os.path.join(runs[1], "QV.log"), "a") as f:
            f.write("%20s = %5s [%s] %s\n" % ("learner", "ssgp", "std::string", "(cmd line!)"))
        self.assertIn("wrote compare_nmse.png and compare_tracking.png in " + out,
                      self.compare(runs, out))
        self.assertEqual(sorted(os.listdir(out)), ["compare_nmse.png", "compare_tracking.png"])
        for name in os.listdir(out):
            check_png(self, os.path.join(out, name))

        # the legend names the learners; runs of one learner are named by their folders
        plot = SourceFileLoader("plot", PLOT).load_module()
        first, second = plot.Run(runs[0]), plot.Run(runs[1])
        self.assertEqual([plot.run_label(first, second), plot.run_label(second, first)],
                         ["lwpr", "ssgp"])
        self.assertEqual(plot.run_label(first, first), "first")

    def test_compare_refused_folders(self):
        runs = [os.path.join(self.dir, name) for name in ("first", "second")]
        out = os.path.join(self.dir, "compared")
        synthetic_run.write_run(runs[0], Schedule())
        self.assertIn("no run folder `%s'" % runs[1], self.compare(runs, out, expect_status=1))
        os.makedirs(runs[1])
        shutil.rmtree(runs[0])
        os.makedirs(runs[0])
        self.assertIn("no evaluations and no movement data",
                      self.compare(runs, out, expect_status=1))
        self.assertIn("usage: tools/plot --compare", self.compare(runs[:1], out, expect_status=2))


if __name__ == "__main__":
    unittest.main()
