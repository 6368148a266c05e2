"""run.json of real runs, read back with the json module and checked against the run's own
files: every column list as wide as its file, one test_nmse line per evaluation, the test and
training samples the schedule names, the settings with their origins; a start-up that fails
keeps the previous run.json.

QV_INVDYN names the program; QV_SOURCE_DIR the source tree (for its examples).
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("QV_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
INVDYN = os.environ.get("QV_INVDYN", os.path.join(ROOT, "build", "invdyn"))



def short(**changes):
    """The options of a short run: 5 iterations of 300 steps, sampling after step 250, the
    switch after step 700; changes replace or add settings (the first option of a tag wins)."""
    settings = dict(gui="0", simulation_length="1500", iteration_length="3",
                    start_training_at="250", switch_to_model_based="700",
                    train_subsample_rate="3")
    settings.update(changes)
    return [word for tag, value in settings.items() for word in ("-" + tag, value)]


def text(path):
    """The text of a file."""
    with open(path) as f:
        return f.read()


def lines_of(path):
    """The lines of a text file, without their line ends."""
    return text(path).split("\n")[:-1]


def widths(path):
    """The number of values on each line of a data file."""
    return [len(line.split()) for line in lines_of(path)]


def run_program(folder, args):
    """Runs the program in folder; returns the completed process."""
    return subprocess.run([INVDYN] + args, cwd=folder, capture_output=True, text=True)


class ManifestTest(unittest.TestCase):

    def setUp(self):
        """A temporary folder for the run folders of one test."""
        self.dir = tempfile.mkdtemp(prefix="manifest_test_")

    def tearDown(self):
        """Removes the temporary folder."""
        shutil.rmtree(self.dir)

    def example(self, name, copy=None):
        """A fresh copy of an example folder (named copy, else as the example)."""
        folder = os.path.join(self.dir, copy or name)
        shutil.copytree(os.path.join(ROOT, "examples", name), folder)
        return folder

    def run_ok(self, folder, args):
        """Runs the program to its end (status 0); returns the folder's manifest."""
        p = run_program(folder, args)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(folder, "run.json")) as f:
            return json.load(f)

    def check_against_files(self, folder, manifest):
        """Every promise of the manifest holds in the folder's files."""
        robot, schedule = manifest["robot"], manifest["schedule"]
        n = robot["joint_count"]
        self.assertEqual(len(robot["joints"]), n)
        self.assertEqual((robot["input_width"], robot["output_width"]), (3 * n, n))
        files = {f["name"]: f for f in manifest["files"]}

        # 1. every written file with columns: each of its non-empty lines that wide
        for name, f in files.items():
            path = os.path.join(folder, name)
            if not f["written"]:
                self.assertTrue(not os.path.exists(path) or os.path.getsize(path) == 0, name)
                continue
            self.assertTrue(os.path.exists(path), name)
            if f["columns"] is not None:
                self.assertEqual(set(w for w in widths(path) if w), {len(f["columns"])}, name)

        # 2. movement_data: the start-up state, then one line per step 0 .. last_step
        self.assertEqual(schedule["first_step"], 0)
        self.assertEqual(len(lines_of(os.path.join(folder, "movement_data"))),
                         schedule["last_step"] + 2)

        # 3. one line of every evaluation file per evaluation, the iterations in the report
        evaluations = schedule["evaluations"]
        for name in ("test_nmse", "test_mse", "test_true_nmse", "test_path_nmse"):
            if files[name]["written"]:
                self.assertEqual(len(lines_of(os.path.join(folder, name))), len(evaluations), name)
        report = [line for line in lines_of(os.path.join(folder, "report"))
                  if line.startswith("End of iteration ")]
        self.assertEqual(report, ["End of iteration %d" % e["iteration"] for e in evaluations])

        # 4. test samples: the steps the schedule names, evaluation by evaluation
        S, rate = schedule["iteration_steps"], schedule["train_subsample_rate"]
        start = schedule["start_training_at"]
        self.assertEqual(schedule["test_steps"], {"after": start, "not_multiples_of": rate})
        tested = [j for j in range(start + 1, schedule["last_step"] + 1) if j % rate]
        self.assertEqual(len(lines_of(os.path.join(folder, "test_inputs"))), len(tested))
        counted = 0
        for e in evaluations:
            self.assertEqual(e["step"], e["iteration"] * S)
            steps = [j for j in tested if e["first_sample_step"] <= j <= e["last_sample_step"]]
            self.assertEqual(e["test_samples"], len(steps))
            counted += len(steps)
        self.assertEqual(len(lines_of(os.path.join(folder, "test_predictions"))), counted)
        trained = [j for j in range(start + 1, schedule["last_step"] + 1)
                   if j % rate == 0 and schedule["learning"] != "none"]
        self.assertEqual(schedule["training_steps"], {"after": start, "multiples_of": rate}
                         if trained else None)
        self.assertEqual(len(lines_of(os.path.join(folder, "train_inputs"))), len(trained))

        # 5. iterations cover the steps once each, in order
        iterations = schedule["iterations"]
        self.assertEqual(iterations[0]["first_step"], 0)
        for a, b in zip(iterations, iterations[1:]):
            self.assertEqual(b["first_step"], a["last_step"] + 1)
        self.assertEqual(iterations[-1]["last_step"], schedule["last_step"])

        # 6. every setting named in the log, once
        tags = [s["tag"] for s in manifest["settings"]]
        self.assertEqual(len(tags), len(set(tags)))
        log = text(os.path.join(folder, "QV.log"))
        for s in manifest["settings"]:
            line = r"(^|\n) *%s = *%s \[" % (re.escape(s["tag"]), re.escape(s["value"]))
            self.assertRegex(log, line)

    def test_arm3_and_arm7_runs(self):
        """A short arm3 and arm7 run: the manifest's schedule, layout and settings against
        the files."""
        for name in ("arm3", "arm7"):
            with self.subTest(example=name):
                folder = self.example(name)
                manifest = self.run_ok(folder, short())
                self.check_against_files(folder, manifest)
                n = manifest["robot"]["joint_count"]
                self.assertEqual(n, 3 if name == "arm3" else 7)
                self.assertEqual(manifest["program"]["name"], "invdyn")
                version = subprocess.run([INVDYN, "--version"], capture_output=True,
                                         text=True).stdout.strip()
                self.assertEqual(manifest["program"]["version"], version)
                self.assertIn("(commit %s)" % manifest["program"]["commit"], version)
                s = manifest["schedule"]
                self.assertEqual((s["simulation_length"], s["iteration_steps"], s["switch_step"],
                                  s["start_training_at"], s["train_subsample_rate"]),
                                 (1500, 300, 700, 250, 3))
                self.assertEqual([e["iteration"] for e in s["evaluations"]], [1, 2, 3, 4, 5])
                self.assertEqual([i["control"] for i in s["iterations"]],
                                 ["feedback", "feedback", "switch", "model-based", "model-based"])
                movement = next(f for f in manifest["files"] if f["name"] == "movement_data")
                self.assertEqual(movement["columns"][:2], ["previousPosition[0]",
                                                           "previousPosition[1]"])
                self.assertEqual(len(movement["columns"]), 13 * n)

    def test_settings_and_their_origins(self):
        """Command line, configuration file and default, each value as the log shows it; a
        step of 0.003 reads back as that number."""
        folder = self.example("arm3")
        manifest = self.run_ok(folder, short(step="0.003"))
        settings = {s["tag"]: s for s in manifest["settings"]}
        self.assertEqual(settings["step"], {"tag": "step", "value": "0.003",
                                            "origin": "command line"})
        self.assertEqual(settings["amplitude"]["origin"], "config file")
        self.assertEqual(settings["amplitude"]["value"], "<1:3 0.9 0.5 0.6>")
        self.assertEqual(settings["test_path_points"], {"tag": "test_path_points",
                                                        "value": "2000", "origin": "default"})
        self.assertEqual(manifest["schedule"]["step"], 0.003)
        # without a log the values are the same texts
        folder = self.example("arm7")
        manifest = self.run_ok(folder, short(step="0.003") + ["-nolog"])
        self.assertFalse(os.path.exists(os.path.join(folder, "QV.log")))
        settings = {s["tag"]: s for s in manifest["settings"]}
        self.assertEqual([settings[t]["value"] for t in ("step", "simulation_length", "dcgF")],
                         ["0.003", "1500", "arm7"])

    def test_uneven_schedule(self):
        """A run whose last iteration is partial, with no switch and no learning: the
        evaluations stop at the last whole iteration; the training files are left empty."""
        folder = self.example("arm3")
        manifest = self.run_ok(folder, short(simulation_length="1000",
                                                 switch_to_model_based="-1",
                                                 direct_inverse_learning="0"))
        self.check_against_files(folder, manifest)
        s = manifest["schedule"]
        self.assertIsNone(s["switch_step"])
        self.assertEqual(s["learning"], "none")
        self.assertEqual([e["step"] for e in s["evaluations"]], [300, 600, 900])
        self.assertEqual(s["iterations"][-1], {"iteration": 4, "first_step": 901,
                                               "last_step": 1000, "complete": False,
                                               "control": "feedback"})

    def test_names_are_escaped(self):
        """A robot file whose name holds a quote, a backslash and a control character reads
        back as that name."""
        folder = self.example("arm3")
        name = 'arm"3\\x\x01'
        os.rename(os.path.join(folder, "arm3"), os.path.join(folder, name))
        manifest = self.run_ok(folder, short(simulation_length="300", dcgF=name))
        self.assertEqual(manifest["robot"]["file"], name)
        self.assertEqual({"tag": "dcgF", "value": name, "origin": "command line"},
                         next(s for s in manifest["settings"] if s["tag"] == "dcgF"))

    def test_failed_start_up_keeps_the_previous_manifest(self):
        """A start-up stopped by a setting, by a data file that cannot be made, or by a manifest
        that cannot be written leaves the previous run.json as it was, and no run.json.tmp."""
        # table of (options, a folder put in a file's place, status, message)
        cases = [
            (short(step="abc"), None, 2, "setting `step'"),
            (short(simulation_length="600"), "test_nmse", 1, "could not open file `test_nmse'"),
            (short(simulation_length="600"), "run.json.tmp", 1,
             "run manifest `run.json' not written; the previous one is kept"),
        ]
        for k, (options, blocker, status, message) in enumerate(cases):
            with self.subTest(blocker=blocker, status=status):
                folder = self.example("arm3", "case%d" % k)
                self.run_ok(folder, short(simulation_length="300"))
                path = os.path.join(folder, "run.json")
                before = text(path)
                if blocker:
                    if os.path.exists(os.path.join(folder, blocker)):
                        os.remove(os.path.join(folder, blocker))
                    os.mkdir(os.path.join(folder, blocker))
                p = run_program(folder, options)
                self.assertEqual(p.returncode, status, p.stderr)
                self.assertIn(message, p.stderr)
                self.assertEqual(text(path), before)
                self.assertEqual(os.path.isdir(os.path.join(folder, "run.json.tmp")),
                                 blocker == "run.json.tmp")
                self.assertFalse(os.path.isfile(os.path.join(folder, "run.json.tmp")))


if __name__ == "__main__":
    unittest.main()
