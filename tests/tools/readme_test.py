#!/usr/bin/env python3
"""The README as a reader meets it.

TourTest runs every ```sh block under "## Quick tour", in order, each from the top of a
temporary copy of the repository's examples and tools with the build's binaries, and checks
that each ends with status 0. As the README says, the copy's examples are shortened to
simulation_length 12000 (a first line of each QV.cfg: the first place of a key wins).
RunTargetTest runs every example through make run's script (shortened). PagesTest keeps the
README short, every picture made by make figures, every link between the pages landing.
DefaultRunTest runs the default arm3 experiment afresh and compares the README's generated
block `default_arm3` with the one scripts/figures.py writes from it: whole numbers exactly,
the others within 1e-9 relative (runs are deterministic)."""

import importlib.util
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ["QV_SOURCE_DIR"]
BINARY = os.environ["QV_BINARY_DIR"]
PYTHON = "/usr/bin/python3"  # the interpreter the module is built for, with numpy and sklearn


def readme():
    with open(os.path.join(SOURCE, "README.md")) as f:
        return f.read()


def tour_blocks(text):
    """The ```sh blocks of the section "## Quick tour", in order."""
    start = text.index("\n## Quick tour\n")
    end = text.index("\n## ", start + 1)
    return re.findall(r"\n```sh\n(.*?)\n```", text[start:end], re.S)


def numbers(text):
    """Every number of a text, as written."""
    return re.findall(r"-?\d+(?:\.\d+)?(?:e[-+]?\d+)?", text)


class TourTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="readme-tour-")
        self.addCleanup(shutil.rmtree, self.root, True)
        shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(self.root, "examples"))
        shutil.copytree(os.path.join(SOURCE, "tools"), os.path.join(self.root, "tools"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        os.symlink(BINARY, os.path.join(self.root, "build"))
        for example in os.listdir(os.path.join(self.root, "examples")):
            config = os.path.join(self.root, "examples", example, "QV.cfg")
            if os.path.exists(config):
                with open(config) as f:
                    text = f.read()
                with open(config, "w") as f:
                    f.write("simulation_length = 12000\n" + text)
        os.mkdir(os.path.join(self.root, "bin"))
        os.symlink(PYTHON, os.path.join(self.root, "bin", "python3"))

    def test_every_block_of_the_tour_runs(self):
        blocks = tour_blocks(readme())
        self.assertGreaterEqual(len(blocks), 6)
        env = dict(os.environ, PATH=os.path.join(self.root, "bin") + ":" + os.environ["PATH"],
                   PYTHONDONTWRITEBYTECODE="1", TMPDIR=self.root)
        env.pop("DISPLAY", None)
        for k, block in enumerate(blocks):
            r = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", block], cwd=self.root,
                               env=env, capture_output=True, text=True)
            self.assertEqual(0, r.returncode, "block %d:\n%s\nstdout:\n%s\nstderr:\n%s"
                             % (k + 1, block, r.stdout[-3000:], r.stderr[-3000:]))
        # what the blocks say they make is there
        for path in ["runs/arm3/plots/nmse.png", "runs/arm7/summary.md", "runs/wam/summary.md",
                     "runs/learners/compare_nmse.png", "runs/sweep/summary.csv",
                     "runs/arm3-more/report"]:
            self.assertTrue(os.path.exists(os.path.join(self.root, path)), path)
        with open(os.path.join(self.root, "runs/sweep/summary.csv")) as f:
            self.assertEqual(5, len(f.read().strip().split("\n")))  # a header and four runs

    def test_a_failing_block_is_seen(self):
        # the harness itself: a block whose last command fails ends with its status
        r = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", "true\nfalse | cat"],
                           cwd=self.root)
        self.assertNotEqual(0, r.returncode)


class RunTargetTest(unittest.TestCase):
    """make run EXAMPLE=NAME: every example of the README runs through the target's script."""

    def test_make_run_hands_the_example_to_its_script(self):
        r = subprocess.run(["make", "-n", "run", "EXAMPLE=wam"], cwd=SOURCE, capture_output=True,
                           text=True)
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn("EXAMPLE=wam scripts/run-default.sh build", r.stdout)

    def test_every_example_runs_by_the_script(self):
        root = tempfile.mkdtemp(prefix="make-run-")
        self.addCleanup(shutil.rmtree, root, True)
        shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(root, "examples"))
        shutil.copytree(os.path.join(SOURCE, "tools"), os.path.join(root, "tools"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        os.mkdir(os.path.join(root, "scripts"))
        for script in ("run-default.sh", "with-xvfb.sh"):
            shutil.copy(os.path.join(SOURCE, "scripts", script), os.path.join(root, "scripts"))
        os.symlink(BINARY, os.path.join(root, "build"))
        env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
        for example in ("arm3", "arm7", "wam", "kr5", "mesh"):
            r = subprocess.run(["scripts/run-default.sh", "build", "-gui", "0",
                                "-simulation_length", "300", "-iteration_length", "1"],
                               cwd=root, env=dict(env, EXAMPLE=example), capture_output=True,
                               text=True)
            self.assertEqual(0, r.returncode, "%s:\n%s" % (example, r.stderr[-3000:]))
            folder = re.search(r"run folder: (.*)", r.stdout).group(1)
            self.assertTrue(os.path.isfile(os.path.join(folder, "plots", "tracking_rms.png")), example)


def pages():
    """The README and every page of docs/: path -> text."""
    paths = [os.path.join(SOURCE, "README.md")] + sorted(
        os.path.join(SOURCE, "docs", name) for name in os.listdir(os.path.join(SOURCE, "docs"))
        if name.endswith(".md"))
    result = {}
    for path in paths:
        with open(path) as f:
            result[path] = f.read()
    return result


def anchors(text):
    """The anchors of a page's headings, as GitHub makes them."""
    text = re.sub(r"\n```.*?\n```", "", text, flags=re.S)
    return {re.sub(r"[^\w\- ]", "", m.lower().replace("`", "")).replace(" ", "-")
            for m in re.findall(r"^#+ (.*)$", text, re.M)}


class PagesTest(unittest.TestCase):
    """The guide stays a guide, and the pages it points to hold together."""

    def test_the_readme_is_short_and_tours_first(self):
        text = readme()
        self.assertLess(len(text.split("\n")), 300)
        tour = text[:text.index("\n## ", text.index("\n## Quick tour\n") + 1)]
        self.assertLessEqual(len(tour.split("\n")), 100)

    def test_every_picture_is_made_by_make_figures(self):
        with open(os.path.join(SOURCE, "scripts", "figures.sh")) as f:
            script = f.read()
        shots = {"view.png", "wam.png"} if "screenshot.sh" in script else set()
        seen = 0
        for path, text in pages().items():
            for picture in re.findall(r"!\[[^]]*\]\(([^)]+)\)", text):
                seen += 1
                name = os.path.basename(picture)
                self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(path), picture)), picture)
                self.assertTrue(name in shots or re.search(r"\b%s\b" % re.escape(name), script),
                                "%s in %s: no target makes it" % (picture, path))
        self.assertGreater(seen, 5)

    def test_every_link_between_pages_lands(self):
        texts = pages()
        for path, text in texts.items():
            for target in re.findall(r"\]\(([^)#:]*\.md)?(#[^)]*)?\)", text):
                file, anchor = target
                linked = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
                self.assertIn(linked, texts, "%s links to %s" % (path, file))
                if anchor:
                    self.assertIn(anchor[1:], anchors(texts[linked]),
                                  "%s links to %s%s" % (path, file, anchor))

    def test_long_pages_open_with_their_contents(self):
        for path, text in pages().items():
            if path.endswith("README.md") or len(text.split("\n")) < 120:
                continue
            head = text[:re.search(r"\n##+ ", text).start()]
            self.assertRegex(head, r"\n- \[[^]]+\]\(#", path)


class DefaultRunTest(unittest.TestCase):
    def test_the_readme_quotes_the_default_run(self):
        figures_source = importlib.util.spec_from_file_location("figures",
                                                      os.path.join(SOURCE, "scripts", "figures.py"))
        figures = importlib.util.module_from_spec(figures_source)
        figures_source.loader.exec_module(figures)
        runs = tempfile.mkdtemp(prefix="readme-figures-")
        self.addCleanup(shutil.rmtree, runs, True)
        folder = os.path.join(runs, "arm3-lwpr")
        shutil.copytree(os.path.join(SOURCE, "examples", "arm3"), folder)
        r = subprocess.run([os.path.join(BINARY, "invdyn"), "-gui", "0"], cwd=folder,
                           capture_output=True, text=True)
        self.assertEqual(0, r.returncode, r.stderr)
        fresh = figures.default_arm3(runs)
        quoted = re.search(r"<!-- figures:default_arm3 -->\n(.*?)<!-- /figures -->", readme(), re.S)
        self.assertIsNotNone(quoted)
        want, got = numbers(fresh), numbers(quoted.group(1))
        self.assertGreater(len(want), 40)
        self.assertEqual(len(want), len(got), "README:\n%s\nfresh run:\n%s" % (quoted.group(1), fresh))
        for w, g in zip(want, got):
            if re.fullmatch(r"-?\d+", w):
                self.assertEqual(w, g, "README:\n%s\nfresh run:\n%s" % (quoted.group(1), fresh))
            else:
                self.assertAlmostEqual(float(w), float(g), delta=1e-9 * abs(float(w)),
                                       msg="README:\n%s\nfresh run:\n%s" % (quoted.group(1), fresh))


if __name__ == "__main__":
    unittest.main()
