"""tools/sweep with a stand-in program: the grid, the run folders, summary.csv and slurm.sh.

With QV_INVDYN set to the real program, test_invdyn_grid runs a short 2 x 2 grid with it.
"""

import csv
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.environ.get("QV_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
SWEEP = os.path.join(ROOT, "tools", "sweep")
FAKE = os.path.join(HERE, "fake_invdyn")
sys.dont_write_bytecode = True  # no cache files in the source tree
sys.path.insert(0, HERE)
from synthetic_run import Schedule  # noqa: E402

SHORT = ["-simulation_length", "1200", "-start_training_at", "100", "-iteration_length", "4",
         "-switch_to_model_based", "600"]
GRID = ["-gains_p", "[20 20 20]", "[40 40 40]", "-w_gen", "0.1", "0.2"]
GRID_RUNS = [("[20 20 20]", "0.1"), ("[20 20 20]", "0.2"), ("[40 40 40]", "0.1"),
             ("[40 40 40]", "0.2")]


def read_csv(path):
    """Rows of a CSV file as dictionaries."""
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


class SweepTest(unittest.TestCase):

    def setUp(self):
        """A temporary folder for the run folders of one test."""
        self.dir = tempfile.mkdtemp(prefix="sweep_test_")
        self.example = os.path.join(self.dir, "example")
        os.makedirs(os.path.join(self.example, "meshes"))
        with open(os.path.join(self.example, "QV.cfg"), "w") as f:
            f.write("step 0.01\n")
        with open(os.path.join(self.example, "meshes", "link.obj"), "w") as f:
            f.write("v 0 0 0\n")
        self.out = os.path.join(self.dir, "out")

    def tearDown(self):
        """Removes the temporary folder."""
        shutil.rmtree(self.dir)

    def sweep(self, args, expect_status=0):
        """Runs tools/sweep; returns its standard output and error."""
        p = subprocess.run([SWEEP] + args, capture_output=True, text=True)
        self.assertEqual(p.returncode, expect_status, p.stdout + p.stderr)
        return p.stdout + p.stderr

    def check_rows(self, rows, runs):
        """summary.csv rows against (gains_p, w_gen) of the runs and the synthetic figures."""
        self.assertEqual([(r["gains_p"], r["w_gen"]) for r in rows], runs)
        for r in rows:
            s = Schedule(iteration_length=4, switch=600, simulation_length=1200,
                         start_training_at=100,
                         scale=float(r["w_gen"]) * float(r["gains_p"].strip("[]").split()[0]) / 20)
            self.assertEqual(r["exit_status"], "0")
            self.assertGreaterEqual(float(r["wall_time_s"]), 0)
            self.assertEqual((r["evaluations"], r["final_iteration"]), ("3", "3"))
            for i in range(3):
                self.assertAlmostEqual(float(r["nmse_joint%d" % i]) / s.nmse(3, i), 1, delta=1e-5)
                self.assertEqual(int(r["rfs_output%d" % i]), s.rfs(3, i))
            for m in (1, 2, 3):
                self.assertGreater(float(r["rms_iteration%d" % m]), 0)
            # the tracking error scales with the figures of the run
            self.assertAlmostEqual(float(r["rms_iteration3"]) / float(r["rms_iteration1"]),
                                   1 / 3, delta=1e-3)

    def test_local_grid(self):
        out = self.sweep([self.example, self.out] + GRID +
                         ["--jobs", "2", "--program", FAKE, "--"] + SHORT)
        self.assertIn("4 runs in", out)
        self.check_rows(read_csv(os.path.join(self.out, "summary.csv")), GRID_RUNS)
        # every run folder is a full copy of the example and the program got -gui 0 first,
        # the run's settings (blanks kept) and the extra arguments
        for k, (gains, w_gen) in enumerate(GRID_RUNS):
            run = os.path.join(self.out, "run-%03d" % k)
            self.assertTrue(os.path.exists(os.path.join(run, "meshes", "link.obj")))
            with open(os.path.join(run, "argv.txt")) as f:
                argv = f.read().split("\n")[:-1]
            # two runs at a time share the processors this process may use
            threads = str(max(1, len(os.sched_getaffinity(0)) // 2))
            self.assertEqual(argv, ["-gui", "0", "-threads", threads, "-gains_p", gains,
                                    "-w_gen", w_gen] + SHORT)

    def test_threads_of_the_runs(self):
        # -threads comes from the runs at a time unless the settings name it; the Slurm array
        # asks for as many processors per index as a run's threads
        processors = len(os.sched_getaffinity(0))
        cases = [(["--jobs", "1"], [], str(processors)),
                 (["--jobs", str(processors * 2)], [], "1"),
                 ([], [], "1"),
                 (["--jobs", "1"], ["-threads", "3"], None),
                 (["--jobs", "1", "-threads", "2", "5"], [], None)]
        for k, (options, extra, threads) in enumerate(cases):
            out = os.path.join(self.dir, "out%d" % k)
            self.sweep([self.example, out, "-w_gen", "0.1"] + options +
                       ["--no-run", "--program", FAKE, "--"] + extra)
            with open(os.path.join(out, "run-000", "invdyn.args")) as f:
                args = f.read().split("\n")[:-1]
            with open(os.path.join(out, "slurm.sh")) as f:
                slurm = f.read()
            if threads is None:
                self.assertEqual(args.count("-threads"), 1, (options, extra, args))
                self.assertIn("#SBATCH --cpus-per-task=1\n", slurm)
            else:
                self.assertEqual(args[2:4], ["-threads", threads], (options, args))
                self.assertIn("#SBATCH --cpus-per-task=%s\n" % threads, slurm)

    def test_ssh_logins(self):
        # the runs go to the machines of the login file (here through a stand-in for ssh)
        logins = os.path.join(self.dir, "logins")
        with open(logins, "w") as f:
            f.write("1/hostA\n1/hostB\n")
        log = os.path.join(self.dir, "ssh.log")
        p = subprocess.run([SWEEP, self.example, self.out] + GRID +
                           ["--sshloginfile", logins, "--program", FAKE, "--"] + SHORT,
                           capture_output=True, text=True,
                           env=dict(os.environ, PARALLEL_SSH=os.path.join(HERE, "fake_ssh"),
                                    FAKE_SSH_LOG=log))
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        with open(log) as f:
            self.assertEqual(sorted(set(f.read().split())), ["hostA", "hostB"])
        self.check_rows(read_csv(os.path.join(self.out, "summary.csv")), GRID_RUNS)

    def test_slurm_array(self):
        # prepared only; each array index runs its own folder; --collect summarises afterwards
        self.sweep([self.example, self.out, "-w_gen", "0.1", "0.3", "0.2", "--no-run",
                    "--program", FAKE, "--"] + SHORT)
        script = os.path.join(self.out, "slurm.sh")
        with open(script) as f:
            text = f.read()
        self.assertIn("#SBATCH --array=0-2\n", text)
        self.assertEqual(subprocess.call(["bash", "-n", script]), 0)
        for k in range(3):
            self.assertFalse(os.path.exists(os.path.join(self.out, "run-%03d" % k, "argv.txt")))
        for k in (2, 0, 1):
            env = dict(os.environ, SLURM_ARRAY_TASK_ID=str(k))
            subprocess.run(["bash", script], env=env, check=True, capture_output=True)
            with open(os.path.join(self.out, "run-%03d" % k, "argv.txt")) as f:
                self.assertEqual(f.read().split("\n")[5], ["0.1", "0.3", "0.2"][k])
        self.sweep(["--collect", self.out])
        rows = read_csv(os.path.join(self.out, "summary.csv"))
        self.assertEqual([r["w_gen"] for r in rows], ["0.1", "0.3", "0.2"])
        self.assertEqual([r["exit_status"] for r in rows], ["0", "0", "0"])

    def test_failed_run(self):
        # the failed run keeps its row with its status and empty figures; the sweep reports it
        out = self.sweep([self.example, self.out, "-exit_status", "0", "3", "--program", FAKE,
                          "--"] + SHORT, expect_status=1)
        self.assertIn("1 of 2 runs failed", out)
        rows = read_csv(os.path.join(self.out, "summary.csv"))
        self.assertEqual([r["exit_status"] for r in rows], ["0", "3"])
        self.assertEqual((rows[1]["nmse_joint0"], rows[1]["evaluations"]), ("", "0"))
        with open(os.path.join(self.out, "run-001", "stderr")) as f:
            self.assertIn("HALT: fake failure", f.read())

    def test_refused_command_lines(self):
        # (arguments, message)
        os.makedirs(os.path.join(self.dir, "full"))
        open(os.path.join(self.dir, "full", "x"), "w").close()
        cases = [
            ([self.example, self.out, "-w_gen", "--program", FAKE], "setting -w_gen has no values"),
            ([self.example, self.out, "-w_gen", "1", "-w_gen", "2", "--program", FAKE],
             "setting -w_gen given twice"),
            ([os.path.join(self.dir, "none"), self.out, "--program", FAKE], "no example folder"),
            ([self.example, os.path.join(self.dir, "full"), "--program", FAKE], "is not empty"),
            ([self.example, self.out, "--program", os.path.join(self.dir, "none")],
             "not found"),
            ([self.example, self.out, "--bogus"], "unknown option --bogus"),
            (["--collect", self.example], "is not a sweep folder"),
        ]
        for args, message in cases:
            with self.subTest(message=message):
                self.assertIn(message, self.sweep(args, expect_status=1))
        self.assertFalse(os.path.exists(self.out))

    def test_misspelt_setting_stops_before_any_run(self):
        # the tags the program lists in its --help: a misspelt one, in the grid or in the
        # extra arguments, ends the sweep with status 2 and the nearest tag, and nothing runs
        programs = [FAKE] + ([os.environ["QV_INVDYN"]] if os.environ.get("QV_INVDYN") else [])
        for program in programs:
            for grid, extra in ((["-w_gne", "0.1", "0.4"], SHORT), (["-w_gen", "0.1"], ["-w_gne", "1"])):
                with self.subTest(program=program, grid=grid):
                    out = self.sweep([self.example, self.out] + grid + ["--program", program, "--"]
                                     + extra, expect_status=2)
                    self.assertIn("unknown setting `-w_gne' (did you mean `-w_gen'?)", out)
                    self.assertFalse(os.path.exists(self.out))

    @unittest.skipUnless(os.environ.get("QV_INVDYN"), "QV_INVDYN names no program")
    def test_invdyn_grid(self):
        example = os.path.join(ROOT, "examples", "arm3")
        self.sweep([example, self.out] + GRID +
                   ["--jobs", "4", "--program", os.environ["QV_INVDYN"], "--"] + SHORT)
        rows = read_csv(os.path.join(self.out, "summary.csv"))
        self.assertEqual([(r["gains_p"], r["w_gen"]) for r in rows], GRID_RUNS)
        for k, r in enumerate(rows):
            self.assertEqual(r["exit_status"], "0")
            # evaluations at steps 400, 800 and 1200; the nMSE may be nan (no answers)
            self.assertEqual(r["evaluations"], "3")
            for i in range(3):
                float(r["nmse_joint%d" % i])
                self.assertGreater(int(r["rfs_output%d" % i]), 0)
            for m in (1, 2, 3):
                self.assertGreater(float(r["rms_iteration%d" % m]), 0)
            # the run's log shows its settings taken from the command line
            with open(os.path.join(self.out, "run-%03d" % k, "QV.log")) as f:
                log = f.read()
            self.assertRegex(log, r"\n +gui = +0 \[bool\] \(cmd line!\)")
            self.assertRegex(log, r"\n +w_gen = +%s \[double\] \(cmd line!\)" % r["w_gen"])
            self.assertRegex(log, r"\n +gains_p = +<1:3 %s> " % r["gains_p"].strip("[]"))
        with open(os.path.join(self.out, "sweep.json")) as f:
            self.assertEqual(len(json.load(f)["runs"]), 4)

    @unittest.skipUnless(os.environ.get("QV_INVDYN"), "QV_INVDYN names no program")
    def test_invdyn_learners(self):
        # both learners on one schedule: the feature count where LWPR has its field counts
        example = os.path.join(ROOT, "examples", "arm3")
        self.sweep([example, self.out, "-learner", "lwpr", "ssgp", "--jobs", "2", "--program",
                    os.environ["QV_INVDYN"], "--"] + SHORT + ["-ssgp_features", "50"])
        rows = read_csv(os.path.join(self.out, "summary.csv"))
        self.assertEqual([r["learner"] for r in rows], ["lwpr", "ssgp"])
        for r in rows:
            self.assertEqual(r["exit_status"], "0")
            self.assertEqual(r["evaluations"], "3")
        self.assertEqual([rows[1]["rfs_output%d" % i] for i in range(3)], ["50"] * 3)
        for i in range(3):  # the sparse-spectrum model answers everywhere: a finite nMSE
            self.assertTrue(math.isfinite(float(rows[1]["nmse_joint%d" % i])))
            # beside it, against the exact model and on the held-out path
            for name in ("true_nmse", "path_nmse"):
                self.assertTrue(math.isfinite(float(rows[1]["%s_joint%d" % (name, i)])))
        with open(os.path.join(self.out, "run-001", "inverse_model")) as f:
            self.assertEqual(f.readline(), "SparseSpectrumGp 2\n")

    @unittest.skipUnless(os.environ.get("QV_INVDYN"), "QV_INVDYN names no program")
    def test_invdyn_exact_reference(self):
        # the exact model in the loop is the reference row of the runs with learned models
        example = os.path.join(ROOT, "examples", "arm3")
        self.sweep([example, self.out, "-control_model", "learned", "exact", "-prior", "none", "rbd",
                    "--jobs", "2", "--program", os.environ["QV_INVDYN"], "--"] + SHORT +
                   ["-prior_mass_scale", "[1.2]"])
        rows = read_csv(os.path.join(self.out, "summary.csv"))
        self.assertEqual([(r["control_model"], r["prior"], r["model"]) for r in rows],
                         [("learned", "none", "lwpr"), ("learned", "rbd", "prior + lwpr"),
                          ("exact", "none", "exact model"), ("exact", "rbd", "exact model")])
        self.assertEqual([r["reference"] for r in rows], ["", "", "exact model", "exact model"])
        for r in rows[:2]:
            ratio = float(r["rms_last_over_exact"])
            self.assertTrue(math.isfinite(ratio) and ratio > 0, r)
        self.assertEqual([r["rms_last_over_exact"] for r in rows[2:]], ["", ""])
        # the ratio is over the reference of the same prior setting
        for r, reference in zip(rows[:2], rows[2:]):
            self.assertAlmostEqual(float(r["rms_last_over_exact"]),
                                   float(r["rms_iteration3"]) / float(reference["rms_iteration3"]),
                                   delta=1e-3 * float(r["rms_last_over_exact"]))
        for i in range(3):
            self.assertTrue(all(r["path_nmse_joint%d" % i] for r in rows))
            self.assertEqual([bool(r["prior_path_nmse_joint%d" % i]) for r in rows],
                             [False, True, False, True])


if __name__ == "__main__":
    unittest.main()
