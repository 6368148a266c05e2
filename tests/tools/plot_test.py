"""tools/plot on synthetic run folders: valid figures and the right figures in summary.md."""

import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("QV_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
PLOT = os.path.join(ROOT, "tools", "plot")
sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
import synthetic_run  # noqa: E402
from invdyn_plot import figures  # noqa: E402
from invdyn_plot.figures import run_label, run_labels  # noqa: E402
from invdyn_plot.read import Run  # noqa: E402
from synthetic_run import Schedule  # noqa: E402

ALL_FIGURES = ["nmse.png", "tracking_rms.png", "positions_feedback.png", "positions_last.png",
               "torques_feedback.png", "torques_last.png", "receptive_fields.png"]
PREDICTION_FIGURES = ["predictions_last.png", "predictions_scatter.png"]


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


def check_svg(test, path):
    """Asserts that path is a complete SVG document with drawn panels."""
    with open(path) as f:
        data = f.read()
    test.assertTrue(data.startswith("<?xml"), path)
    test.assertIn("<svg", data)
    test.assertTrue(data.rstrip().endswith("</svg>"), path)
    test.assertIn('<g id="axes_1"', data)


def check_pdf(test, path):
    """Asserts that path is a complete PDF file."""
    with open(path, "rb") as f:
        data = f.read()
    test.assertGreater(len(data), 5000, path)
    test.assertEqual(data[:5], b"%PDF-", path)
    test.assertEqual(data.rstrip()[-5:], b"%%EOF", path)


def svg_texts(path):
    """The texts of an SVG figure (written with its text kept as text)."""
    with open(path) as f:
        return re.findall(r"<text\b[^>]*>([^<]*)</text>", f.read())


def svg_axes(path):
    """Number of axes (panels and second axes) of an SVG figure."""
    with open(path) as f:
        return len(re.findall(r'<g id="axes_\d+"', f.read()))


def svg_curves(path, colour):
    """Path data of the lines drawn in one colour in an SVG figure (curves, then legend keys)."""
    with open(path) as f:
        return re.findall(r'<path d="([^"]*)"[^>]*style="fill: none;[^"]*stroke: %s;' % colour,
                          f.read())


def expected_test_steps(s, m):
    """Steps of the test samples of the evaluation of iteration m, by the program's schedule:
    after start_training_at (or the previous evaluation), off the subsample rate."""
    S = s.iteration_steps
    first_evaluated = min(k for k in range(1, 100) if k * S > s.start_training_at)
    first = s.start_training_at + 1 if m == first_evaluated else (m - 1) * S + 1
    return [j for j in range(first, m * S + 1) if j % s.subsample_rate != 0]


def expected_all_samples(s, m, i):
    """nMSE over all test samples of iteration m for output i, unanswered counted as 0, and
    the number unanswered: answered samples err by delta, unanswered ones by the target."""
    targets = [s.target(j, i) for j in expected_test_steps(s, m)]
    k = len(targets)
    missing = [r for r in range(k) if s.unanswered(m, r, i)]
    squares = (k - len(missing)) * s.delta(m, i) ** 2 + sum(targets[r] ** 2 for r in missing)
    return squares / k / statistics.pvariance(targets), len(missing)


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


class RunFolderTest(unittest.TestCase):
    """A temporary run folder and the ways to run tools/plot on it and read its output."""

    def setUp(self):
        """A temporary folder for the run folders of one test."""
        self.dir = tempfile.mkdtemp(prefix="plot_test_")
        self.run_dir = os.path.join(self.dir, "run")

    def tearDown(self):
        """Removes the temporary folder."""
        shutil.rmtree(self.dir)

    def plot(self, expect_status=0, options=()):
        """Runs tools/plot on the run folder; returns its standard error."""
        p = subprocess.run([PLOT] + list(options) + [self.run_dir], capture_output=True,
                           text=True)
        self.assertEqual(p.returncode, expect_status, p.stderr)
        return p.stderr

    def summary(self):
        """The text of the run's summary.md."""
        with open(os.path.join(self.run_dir, "summary.md")) as f:
            return f.read()

    def check_figures(self, expected, check=check_png):
        """Exactly the expected figures exist, are valid and are linked from summary.md."""
        plots = os.path.join(self.run_dir, "plots")
        self.assertEqual(sorted(os.listdir(plots)), sorted(expected))
        text = self.summary()
        links = re.findall(r"!\[[^\]]*\]\(([^)]*)\)", text)
        self.assertEqual(sorted(links), sorted("plots/" + f for f in expected))
        for link in links:
            check(self, os.path.join(self.run_dir, link))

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


class PlotTest(RunFolderTest):
    """The summary: schedule, model errors and tracking error of synthetic runs."""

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

    def test_ground_truth_side_by_side(self):
        # the exact model's files and the physics check of the report reach the summary
        s = Schedule()
        synthetic_run.write_run(self.run_dir, s, empty_iterations=(2,))
        truth = {1: ("0.5 0.25 0.125", "0.9 0.8 0.7"), 3: ("0.04 0.02 0.01", "0.6 0.5 0.4")}
        for name, column in [("test_true_nmse", 0), ("test_path_nmse", 1)]:
            with open(os.path.join(self.run_dir, name), "w") as f:
                for m in (1, 2, 3):
                    f.write((" " + truth[m][column] if m in truth else "") + "\n")
        with open(os.path.join(self.run_dir, "report"), "a") as f:
            f.write("Physics check over 100 steps:\nRMS of the applied torque:\n<1:3 1 40 9>\n"
                    "relative RMS of the applied torque against the exact model:\n"
                    "<1:3 0.003 4e-05 8e-05>\n")
        self.plot()
        text = self.summary()
        rows = table_rows(text, "iteration | joint 0: test rows")
        self.assertEqual([r[0] for r in rows], ["1", "3"])
        for r, m in zip(rows, (1, 3)):
            for i in range(3):
                self.assertAlmostEqual(float(r[1 + 3 * i]) / s.nmse(m, i), 1, delta=1e-3)
                self.assertEqual(float(r[2 + 3 * i]), float(truth[m][0].split()[i]))
                self.assertEqual(float(r[3 + 3 * i]), float(truth[m][1].split()[i]))
        physics = table_rows(text, "joint | RMS torque [N m]")
        self.assertEqual(physics, [["0", "1", "0.003"], ["1", "40", "4e-05"], ["2", "9", "8e-05"]])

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
        # table of (schedule, log written, configuration file, expected tracking rows, note)
        short = Schedule(iteration_length=2, switch=500, simulation_length=700, start_training_at=0)
        short_rows = [("1", "201", "feedback"), ("2", "200", "feedback"), ("3", "200", "switch"),
                      ("4", "100 (partial)", "model-based")]
        # the program's search: remarks hold no setting and a tag is a whole key, so neither
        # the remark's switch step nor the longer key's iteration length is the one read
        config = ("% schedule of a short run\n  % switch_to_model_based: 9000\n"
                  "x_iteration_length=7\niteration_length=2\nswitch_to_model_based 500\n"
                  "start_training_at 0\n")
        no_log = "The folder has no `QV.log`"
        cases = [
            (short, True, None, short_rows, None),
            # without QV.log the folder's QV.cfg gives the schedule, as the program read it
            (short, False, config, short_rows, no_log),
            # without either the defaults hold: 4000 steps per iteration, no switch yet
            (Schedule(iteration_length=40, switch=10000, simulation_length=1200), False, None,
             [("1", "1201 (partial)", "feedback")], "neither `QV.log` nor `QV.cfg`"),
        ]
        for s, log, cfg, expected, note in cases:
            with self.subTest(iteration_length=s.iteration_length, log=log, cfg=cfg is not None):
                shutil.rmtree(self.run_dir, ignore_errors=True)
                synthetic_run.write_run(self.run_dir, s, evaluations=False, log=log)
                if cfg is not None:
                    with open(os.path.join(self.run_dir, "QV.cfg"), "w") as f:
                        f.write(cfg)
                self.plot()
                self.check_tracking(s, expected, s.simulation_length)
                text = self.summary()
                self.assertIn("%d steps per iteration" % s.iteration_steps, text)
                for marker in [no_log, "neither `QV.log` nor `QV.cfg`"]:
                    if marker == note:
                        self.assertIn(marker, text)
                    else:
                        self.assertNotIn(marker, text)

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

    def test_unanswered_samples(self):
        # joint 1 of iteration 2 misses every fifth sample, joint 0 of iteration 3 every fourth,
        # joint 2 of iteration 3 all of them (its reported nMSE is not a number)
        s = Schedule(unanswered={(2, 1): 5, (3, 0): 4, (3, 2): 1})
        synthetic_run.write_run(self.run_dir, s, test_samples=True)
        self.plot()
        self.check_figures(ALL_FIGURES + PREDICTION_FIGURES)
        text = self.summary()
        self.assertNotIn("not available", text)
        final = table_rows(text, "joint")
        self.assertEqual(table_rows(text, "joint | final nMSE")[0], final[0])
        header = text.split("\n")[text.split("\n").index("| " + " | ".join(
            ["joint", "final nMSE", "final MSE [(N m)^2]", "receptive fields",
             "final nMSE, all samples", "unanswered of 200"]) + " |")]
        self.assertTrue(header)
        self.assertEqual(final[2][1], "nan")
        for i, r in enumerate(final):
            nmse, missing = expected_all_samples(s, 3, i)
            self.assertAlmostEqual(float(r[4]) / nmse, 1, delta=1e-3)
            self.assertEqual(int(r[5]), missing)
        self.assertEqual([int(r[5]) for r in final], [50, 0, 200])
        every = table_rows(text, "iteration | test samples")
        self.assertEqual([(r[0], r[1]) for r in every], [("1", "150"), ("2", "200"), ("3", "200")])
        for r in every:
            m = int(r[0])
            for i in range(s.n):
                nmse, missing = expected_all_samples(s, m, i)
                self.assertAlmostEqual(float(r[2 + i]) / nmse, 1, delta=1e-3)
                self.assertEqual(int(r[2 + s.n + i]), missing)
        self.assertEqual(every[1][2 + s.n:], ["0", "40", "0"])

    def test_samples_that_do_not_match_the_report(self):
        # (what is changed, where the figures over all samples stop)
        def drop_first_prediction(rundir):
            path = os.path.join(rundir, "test_predictions")
            with open(path) as f:
                lines = f.readlines()
            with open(path, "w") as f:
                f.writelines(lines[1:])

        def other_subsample_rate(rundir):
            path = os.path.join(rundir, "QV.log")
            with open(path) as f:
                log = f.read()
            with open(path, "w") as f:
                f.write(re.sub(r"(train_subsample_rate =\s*)2", r"\g<1>3", log))

        def extra_prediction_line(rundir):
            with open(os.path.join(rundir, "test_predictions"), "a") as f:
                f.write(" 1 2 3\n")

        cases = [(drop_first_prediction, 1), (other_subsample_rate, 1), (extra_prediction_line, 1)]
        for change, iteration in cases:
            with self.subTest(change=change.__name__):
                shutil.rmtree(self.run_dir, ignore_errors=True)
                synthetic_run.write_run(self.run_dir, Schedule(unanswered={(2, 1): 5}),
                                        test_samples=True)
                change(self.run_dir)
                self.plot()
                text = self.summary()
                self.assertIn("nMSE over all samples: not available from iteration %d on"
                              % iteration, text)
                self.assertNotIn("final nMSE, all samples", text)
                self.check_figures(ALL_FIGURES)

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
        first, second = Run(runs[0]), Run(runs[1])
        self.assertEqual([run_label(first, second), run_label(second, first)], ["lwpr", "ssgp"])
        self.assertEqual(run_label(first, first), "first")

    def test_compare_prior_and_exact(self):
        # learner alone, prior + learner and the exact model in the loop: one figure per joint
        # beside the two of every comparison, each run named by its model, and the prior's
        # figures in the summary of the run that has them
        names = ("alone", "with_prior", "exact")
        runs = [os.path.join(self.dir, name) for name in names]
        out = os.path.join(self.dir, "compared")
        settings = {"alone": [], "with_prior": [("prior", "rbd")], "exact": [("control_model", "exact")]}
        for name, rundir in zip(names, runs):
            synthetic_run.write_run(rundir, Schedule())
            with open(os.path.join(rundir, "QV.log"), "a") as f:
                for tag, value in settings[name]:
                    f.write("%20s = %5s [%s] %s\n" % (tag, value, "std::string", "(cmd line!)"))
            for file, line in [("test_path_nmse", " 0.5 0.4 0.3"), ("test_prior_path_nmse", " 2 3 4"),
                               ("test_prior_nmse", " 1.5 2.5 3.5")]:
                if file == "test_path_nmse" or name == "with_prior":
                    with open(os.path.join(rundir, file), "w") as f:
                        f.write((line + "\n") * len(Schedule().evaluated_iterations()))
        joints = ["compare_joint_%d.png" % i for i in range(3)]
        self.assertIn("wrote compare_nmse.png, compare_tracking.png, " + ", ".join(joints[:2]) +
                      " and " + joints[2] + " in " + out, self.compare(runs, out))
        self.assertEqual(sorted(os.listdir(out)), sorted(["compare_nmse.png", "compare_tracking.png"] + joints))
        for name in os.listdir(out):
            check_png(self, os.path.join(out, name))
        self.assertEqual(run_labels([Run(r) for r in runs]),
                         ["lwpr", "prior + lwpr", "exact model"])
        self.run_dir = runs[1]
        self.plot()
        text = self.summary()
        self.assertIn("Model: prior + lwpr: the learner learns the residual", text)
        rows = table_rows(text, "iteration | joint 0: test rows")
        self.assertEqual(rows[-1][4:6], ["1.5", "2"])
        self.assertEqual(rows[-1][9:11], ["2.5", "3"])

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


class ManifestTest(RunFolderTest):
    """The folder's run.json gives the settings, the schedule and the movement data's layout;
    a folder without one (an older program's) is read from its QV.log, with one warning."""

    def plot_both_ways(self, s, **options):
        """Plots the run with its run.json and with its QV.log alone; returns both summaries,
        figure lists and standard errors."""
        results = []
        for manifest in (True, False):
            shutil.rmtree(self.run_dir, ignore_errors=True)
            synthetic_run.write_run(self.run_dir, s, manifest=manifest, **options)
            error = self.plot()
            results.append((self.summary(), sorted(os.listdir(os.path.join(self.run_dir,
                                                                           "plots"))), error))
        return results

    def test_manifest_and_log_tell_the_same(self):
        # table of schedules: the manifest's summary and figures are those the log gives,
        # the log's folder warned about, the manifest's not
        cases = [
            dict(s=Schedule(), options=dict(empty_iterations=(2,))),
            dict(s=Schedule(n=7, unanswered={(3, 4): 3}), options=dict(test_samples=True)),
            dict(s=Schedule(iteration_length=2, switch=500, simulation_length=700,
                            start_training_at=0, subsample_rate=3), options=dict(test_samples=True)),
            dict(s=Schedule(), options=dict(last_step=950, test_samples=True)),
        ]
        for case in cases:
            s = case["s"]
            with self.subTest(n=s.n, iteration_steps=s.iteration_steps, **case["options"]):
                (text, figures, error), (log_text, log_figures, log_error) = \
                    self.plot_both_ways(s, **case["options"])
                self.assertEqual(text, log_text)
                self.assertEqual(figures, log_figures)
                self.assertEqual(error, "")
                self.assertIn("has no run.json (a run of an older program): its schedule is "
                              "replayed from its QV.log", log_error)
                if case["options"].get("test_samples"):
                    self.assertIn("over all its test samples", text)

    def test_manifest_wins_over_the_log(self):
        # a QV.log and QV.cfg that tell another schedule are not read: 400 steps per iteration
        # as run.json says, not the log's 1000 nor the configuration file's 200
        s = Schedule()
        synthetic_run.write_run(self.run_dir, s, test_samples=True, manifest=True)
        synthetic_run.write_log(self.run_dir, Schedule(iteration_length=10, switch=50))
        with open(os.path.join(self.run_dir, "QV.cfg"), "w") as f:
            f.write("iteration_length 2\n")
        self.plot()
        self.check_figures(ALL_FIGURES + PREDICTION_FIGURES)
        self.check_tracking(s, [("1", "401", "feedback"), ("2", "400", "switch"),
                                ("3", "400", "model-based")], s.simulation_length)
        text = self.summary()
        self.assertIn("400 steps per iteration; model-based control after step 600", text)
        self.assertNotIn("nMSE over all samples: not available", text)

    def test_columns_from_the_manifest(self):
        # the movement data read by its columns: a layout with the groups in another order
        # (the torques first) gives the same tracking error and figures
        s = Schedule()
        synthetic_run.write_run(self.run_dir, s, manifest=True)
        path = os.path.join(self.run_dir, "movement_data")
        with open(path) as f:
            rows = [line.split() for line in f]
        with open(os.path.join(self.run_dir, "run.json")) as f:
            manifest = json.load(f)
        movement = manifest["files"][0]
        k = movement["columns"].index("feedbackTorque[0]")
        order = list(range(k, k + 3 * s.n)) + [c for c in range(13 * s.n) if not k <= c < k + 3 * s.n]
        movement["columns"] = [movement["columns"][c] for c in order]
        with open(os.path.join(self.run_dir, "run.json"), "w") as f:
            json.dump(manifest, f)
        with open(path, "w") as f:
            f.write("".join("".join(" " + row[c] for c in order) + "\n" for row in rows))
        self.plot()
        self.check_figures(ALL_FIGURES)
        self.check_tracking(s, [("1", "401", "feedback"), ("2", "400", "switch"),
                                ("3", "400", "model-based")], s.simulation_length)


    def test_damaged_manifest(self):
        # a run.json cut short, or without its schedule: status 1 naming the file
        for name, damage in [("cut short", lambda t: t[:len(t) // 2]),
                             ("no schedule", lambda t: json.dumps(
                                 {k: v for k, v in json.loads(t).items() if k != "schedule"}))]:
            with self.subTest(damage=name):
                synthetic_run.write_run(self.run_dir, Schedule(), manifest=True)
                path = os.path.join(self.run_dir, "run.json")
                with open(path) as f:
                    text = f.read()
                with open(path, "w") as f:
                    f.write(damage(text))
                self.assertIn("plot: `%s' is not a run manifest: " % path,
                              self.plot(expect_status=1))


class ProgramTest(RunFolderTest):
    """tools/plot on short arm3 and arm7 runs of the program (QV_INVDYN) whose folders have lost
    their QV.cfg and QV.log: every figure and the same summary as with them."""

    def test_arm3_and_arm7_without_their_settings_files(self):
        program = os.environ["QV_INVDYN"]
        options = ["-gui", "0", "-simulation_length", "3000", "-iteration_length", "5",
                   "-switch_to_model_based", "1500", "-start_training_at", "250"]
        for example in ("arm3", "arm7"):
            with self.subTest(example=example):
                self.run_dir = os.path.join(self.dir, example)
                shutil.copytree(os.path.join(ROOT, "examples", example), self.run_dir)
                p = subprocess.run([program] + options, cwd=self.run_dir, capture_output=True,
                                   text=True)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(self.plot(), "")
                with_settings = self.summary()
                for name in ("QV.cfg", "QV.log"):
                    os.remove(os.path.join(self.run_dir, name))
                self.assertEqual(self.plot(), "")
                self.check_figures(ALL_FIGURES + PREDICTION_FIGURES)
                self.assertEqual(self.summary(), with_settings)
                text = self.summary()
                run_joints = 3 if example == "arm3" else 7
                self.assertIn("%d joints; 3001 steps recorded of 0.01 s; 500 steps per "
                              "iteration; model-based control after step 1500."
                              % (3 if example == "arm3" else 7), text)
                self.assertEqual([r[0] for r in table_rows(text, "iteration | nMSE joint 0")],
                                 ["1", "2", "3", "4", "5", "6"])
                self.assertEqual([r[2] for r in table_rows(text, "iteration | steps")],
                                 ["feedback"] * 3 + ["model-based"] * 3)
                # the unanswered samples' axis over exactly the joints that had one
                unanswered = [i for i in range(run_joints)
                              if any(e["unanswered"][i] for e in Run(self.run_dir).evaluations
                                     if "unanswered" in e)]
                expected = ["joint %d" % i for i in unanswered] if example == "arm7" else \
                    ["nMSE of the inverse model on the test samples"] * bool(unanswered)
                self.assertEqual(under_second_axes(drawn_figure(self.run_dir, "nmse")),
                                 expected)


class FigureTest(RunFolderTest):
    """The figures: panels, formats and curves that stay apart."""

    def test_seven_joints_one_panel_each(self):
        s = Schedule(n=7, unanswered={(3, 4): 3})
        synthetic_run.write_run(self.run_dir, s, test_samples=True)
        self.plot(options=["--format", "svg"])
        figures = [f.replace(".png", ".svg") for f in ALL_FIGURES + PREDICTION_FIGURES]
        self.check_figures(figures, check=check_svg)
        for name in figures:
            path = os.path.join(self.run_dir, "plots", name)
            texts = svg_texts(path)
            titles = sorted(t.split(":")[0] for t in texts if re.match(r"joint \d+(:|$)", t))
            self.assertEqual(titles, ["joint %d" % i for i in range(7)], name)
            self.assertGreaterEqual(svg_axes(path), 7, name)
        # the model torque is 0 before the switch: named, not drawn
        texts = svg_texts(os.path.join(self.run_dir, "plots", "torques_feedback.svg"))
        self.assertIn("0 throughout, not drawn: model of joints 0, 1, 2, 3, 4, 5, 6", texts)
        self.assertNotIn("model", texts)
        self.assertIn("model", svg_texts(os.path.join(self.run_dir, "plots",
                                                      "torques_last.svg")))
        # the predictions of the last iteration name their figures
        texts = svg_texts(os.path.join(self.run_dir, "plots", "predictions_scatter.svg"))
        nmse, missing = expected_all_samples(s, 3, 4)
        self.assertIn("nMSE %.3g reported, %.3g over all 200 samples" % (
            s.delta(3, 4) ** 2 / statistics.pvariance(
                [s.target(j, 4) for j in expected_test_steps(s, 3)]), nmse), texts)
        self.assertIn("%d unanswered" % missing, texts)

    def test_formats(self):
        # (format, file check); every call replaces the figures of the one before
        s = Schedule(equal_rfs=True)
        synthetic_run.write_run(self.run_dir, s, test_samples=True)
        self.plot()
        for fmt, check in (("svg", check_svg), ("pdf", check_pdf)):
            with self.subTest(format=fmt):
                self.plot(options=["--format", fmt])
                self.check_figures([f.replace(".png", "." + fmt)
                                    for f in ALL_FIGURES + PREDICTION_FIGURES], check=check)
        self.assertIn("usage: tools/plot [--format png|pdf|svg] RUNDIR",
                      self.plot(expect_status=2, options=["--format", "jpeg"]))

    def test_equal_counts_stay_apart(self):
        # three outputs with the same receptive-field counts: three different curves
        s = Schedule(equal_rfs=True)
        synthetic_run.write_run(self.run_dir, s, test_samples=True)
        self.plot(options=["--format", "svg"])
        path = os.path.join(self.run_dir, "plots", "receptive_fields.svg")
        curves = [svg_curves(path, colour) for colour in ("#1f77b4", "#ff7f0e", "#2ca02c")]
        self.assertEqual([len(c) for c in curves], [2, 2, 2])  # the curve and its legend key
        self.assertEqual(len(set(c[0] for c in curves)), 3)
        # and the PD-only model torque of every joint is left out, with a note
        texts = svg_texts(os.path.join(self.run_dir, "plots", "torques_feedback.svg"))
        self.assertIn("0 throughout, not drawn: model of joints 0, 1, 2", texts)
        self.assertFalse([t for t in texts if t.endswith(" model")], texts)



def drawn_figure(rundir, name):
    """The figure of that name of a run folder, drawn as tools/plot draws it (not written)."""
    figures.use_files_backend()
    figure = figures.run_figures(Run(rundir))[name]()
    figure.canvas.draw()
    return figure


def overlap(a, b):
    """Whether two display boxes share more than their edges."""
    return a.x0 < b.x1 - 0.5 and b.x0 < a.x1 - 0.5 and a.y0 < b.y1 - 0.5 and b.y0 < a.y1 - 0.5


def second_axes(figure):
    """The axes of the unanswered samples in a figure: the second y axes (twins)."""
    return [a for a in figure.axes if a.get_ylabel() == "unanswered test samples"]


def under_second_axes(figure):
    """The titles of the panels that carry a second axis of unanswered samples."""
    twins = second_axes(figure)
    renderer = figure.canvas.get_renderer()
    return sorted([a.get_title() for a in figure.axes if a not in twins and
                   a.get_window_extent(renderer).bounds == t.get_window_extent(renderer).bounds][0]
                  for t in twins)


def panel_titled(figure, title):
    """The axes of the figure whose title is the given one."""
    matches = [a for a in figure.axes if a.get_title() == title]
    assert len(matches) == 1, title
    return matches[0]


class ReadableFigureTest(RunFolderTest):
    """What a reader of the figures meets, asked of the drawn figures' artists: legends
    outside the panels and short, the unanswered samples' axis only where a sample went
    unanswered, the feedback torques on a scale of their own."""

    def tearDown(self):
        """Frees the figures and removes the temporary folder."""
        import matplotlib.pyplot as plt
        plt.close("all")
        super().tearDown()

    def test_legends_outside_every_panel(self):
        # (joints, unanswered): shared axes and one panel per joint, every figure; the
        # legend covers no panel, and the nMSE panels keep most of the figure's width
        for n in (3, 7):
            rundir = os.path.join(self.dir, "joints%d" % n)
            synthetic_run.write_run(rundir, Schedule(n=n, unanswered={(3, 1): 3}),
                                    test_samples=True, manifest=True)
            for name, _ in figures.FIGURES:
                with self.subTest(joints=n, figure=name):
                    figure = drawn_figure(rundir, name)
                    renderer = figure.canvas.get_renderer()
                    legends = figure.legends + [a.get_legend() for a in figure.axes
                                                if a.get_legend()]
                    self.assertEqual(len(legends), 1)
                    box = legends[0].get_window_extent(renderer)
                    self.assertTrue(figure.bbox.contains(box.x0 + 1, box.y0 + 1) and
                                    figure.bbox.contains(box.x1 - 1, box.y1 - 1), name)
                    for axes in figure.axes:
                        self.assertFalse(overlap(box, axes.get_window_extent(renderer)),
                                         "the legend covers the panel `%s'" % axes.get_title())
                    if name == "nmse":
                        left = min(a.get_window_extent(renderer).x0 for a in figure.axes)
                        right = max(a.get_window_extent(renderer).x1 for a in figure.axes)
                        self.assertGreater((right - left) / figure.bbox.width, 0.75)

    def test_nmse_legend_names_each_joint_and_curve_once(self):
        # three joints on shared axes: a key per joint (its colour) and per kind of curve
        # (its line style), not one per joint and kind
        synthetic_run.write_run(self.run_dir, Schedule(unanswered={(3, 1): 3}),
                                test_samples=True, manifest=True)
        figure = drawn_figure(self.run_dir, "nmse")
        labels = [t.get_text() for t in figure.legends[0].get_texts()]
        self.assertEqual(labels, ["joint 0", "joint 1", "joint 2", "reported (answered only)",
                                  "all samples (unanswered = 0)", "unanswered (right axis)",
                                  "switch to model-based control (after step 600)"])
        key = figure.legends[0]
        handles = getattr(key, "legend_handles", None) or key.legendHandles
        colours = [h.get_color() for h in handles[:3]]
        self.assertEqual(colours, ["C0", "C1", "C2"])

    def test_unanswered_axis_only_where_a_sample_went_unanswered(self):
        # (joints, unanswered (iteration, joint) -> period, the panels with a second axis)
        cases = [(7, {(3, 4): 3}, ["joint 4"]),
                 (7, {(2, 1): 5, (3, 6): 1}, ["joint 1", "joint 6"]),
                 (7, {(3, 2): 150}, ["joint 2"]),  # one sample: an axis of 0 to 3
                 (7, {}, []),
                 (3, {(3, 1): 3}, ["nMSE of the inverse model on the test samples"]),  # shared
                 (3, {}, [])]
        for n, unanswered, panels in cases:
            with self.subTest(joints=n, unanswered=unanswered):
                rundir = os.path.join(self.dir, "%d_%s" % (n, sorted(unanswered)))
                s = Schedule(n=n, unanswered=unanswered)
                synthetic_run.write_run(rundir, s, test_samples=True, manifest=True)
                figure = drawn_figure(rundir, "nmse")
                twins = second_axes(figure)
                under = under_second_axes(figure)
                self.assertEqual(under, panels)
                for t, title in zip(twins, under):
                    # its bars are those of its unanswered joints; whole-number ticks
                    heights = [b.get_height() for b in t.patches if b.get_height() > 0]
                    joints = [int(title.split()[1])] if n > 3 else range(n)
                    self.assertEqual(max(heights), max(expected_all_samples(s, m, i)[1]
                                                       for m, i in unanswered if i in joints))
                    ticks = [v for v in t.get_yticks() if 0 <= v <= t.get_ylim()[1]]
                    self.assertEqual(ticks, [round(v) for v in ticks])
                if n == 3 and unanswered:
                    colours = {b.get_facecolor()[:3] for b in twins[0].patches
                               if b.get_height() > 0}
                    from matplotlib.colors import to_rgb
                    self.assertEqual(colours, {to_rgb("C1")})

    def test_feedback_torques_on_their_own_scale(self):
        # three joints: after the switch the feedback torques (a few tenths of N m) have a
        # panel of their own, scaled to them, apart from the model torques (about 1 N m);
        # before it there is no model torque and one panel, with the note under it
        synthetic_run.write_run(self.run_dir, Schedule(), manifest=True)
        figure = drawn_figure(self.run_dir, "torques_last")
        feedback = panel_titled(figure, "feedback torque")
        model = panel_titled(figure, "model torque")
        self.assertEqual(len(figure.axes), 2)
        self.assertEqual([l.get_linestyle() for l in feedback.get_lines()], ["-"] * 3)
        self.assertEqual([l.get_linestyle() for l in model.get_lines()], ["--"] * 3)
        import numpy as np
        data = np.concatenate([l.get_ydata() for l in feedback.get_lines()])
        low, high = feedback.get_ylim()
        self.assertLess(high - low, 1.5 * (data.max() - data.min()))
        model_data = np.concatenate([l.get_ydata() for l in model.get_lines()])
        self.assertGreater(model_data.max() - model_data.min(), 2 * (data.max() - data.min()))
        figure = drawn_figure(self.run_dir, "torques_feedback")
        self.assertEqual(len(figure.axes), 1)
        self.assertEqual(figure.legends[0].get_title().get_text(),
                         "0 throughout, not drawn: model of joints 0, 1, 2")


if __name__ == "__main__":
    unittest.main()
