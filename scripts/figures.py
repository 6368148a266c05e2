#!/usr/bin/env python3
"""Writes the generated blocks of the README and docs/ from finished run folders.

  scripts/figures.py rewrite RUNS    rewrite every marked block from the runs in RUNS
  scripts/figures.py show NAME RUNS  print the block NAME as it would be written

A generated block stands between the lines `<!-- figures:NAME -->` and `<!-- /figures -->`;
NAME says which table goes there and from which runs (BLOCKS below). scripts/figures.sh makes
the runs and calls this; the test of the README reads `default_arm3` back against a fresh run."""

import functools
import glob
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def last_numbers(report, title):
    """The numbers of the last tagged block after the line `title' in a report."""
    blocks = re.findall(re.escape(title) + r"\n<1:\d+ ([^>]*)>", report)
    return [float(x) for x in blocks[-1].split()] if blocks else []


def all_numbers(report, title):
    """The numbers of every tagged block after the line `title', one list per evaluation."""
    return [[float(x) for x in b.split()]
            for b in re.findall(re.escape(title) + r"\n<1:\d+ ([^>]*)>", report)]


def rms_tracking(folder, per_joint=False):
    """RMS of position - desired position over all joints (or of every joint), per iteration of
    the run's schedule, with the iterations' controllers."""
    with open(os.path.join(folder, "run.json")) as f:
        manifest = json.load(f)
    files = {entry["name"]: entry for entry in manifest["files"]}
    columns = files["movement_data"]["columns"]
    position = [i for i, c in enumerate(columns) if c.startswith("position[")]
    desired = [i for i, c in enumerate(columns) if c.startswith("desiredPosition[")]
    with open(os.path.join(folder, "movement_data")) as f:
        rows = [line.split() for line in f.read().strip().split("\n")]
    first = manifest["schedule"]["first_step"]
    result = []
    for iteration in manifest["schedule"]["iterations"]:
        # line 0 is the start-up state; line k + 1 - first follows step k
        lines = rows[iteration["first_step"] - first + 1:iteration["last_step"] - first + 2]
        pairs = [[(p, d)] for p, d in zip(position, desired)] if per_joint else [list(zip(position, desired))]
        rms = []
        for joint in pairs:
            squares = [(float(r[p]) - float(r[d])) ** 2 for r in lines for p, d in joint]
            rms.append((sum(squares) / len(squares)) ** 0.5)
        result.append((rms, iteration["control"]) if per_joint else rms[0])
    return result


def wam_tracking(runs):
    """The WAM's default run: RMS tracking error of every joint per iteration."""
    names = {"feedback": "PD", "switch": "switch", "model-based": "composite"}
    rows = rms_tracking(os.path.join(runs, "wam-lwpr"), per_joint=True)
    joints = len(rows[0][0])
    out = ["| iteration | %s |" % " | ".join("joint %d" % j for j in range(joints)),
           "|---|" + "---|" * joints]
    for i, (rms, control) in enumerate(rows):
        out.append("| %d (%s) | %s |" % (i + 1, names.get(control, control),
                                         " | ".join("%.4f" % x for x in rms)))
    return "\n".join(out)


def wam_nmse(runs):
    """The WAM's default run: nMSE of every joint per iteration."""
    with open(os.path.join(runs, "wam-lwpr", "test_nmse")) as f:
        nmse = [[float(x) for x in line.split()] for line in f.read().strip().split("\n")]
    out = ["| iteration | %s |" % " | ".join("joint %d" % j for j in range(len(nmse[0]))),
           "|---|" + "---|" * len(nmse[0])]
    for i, row in enumerate(nmse):
        out.append("| %d | %s |" % (i + 1, " | ".join("%.3g" % x for x in row)))
    return "\n".join(out)


def default_arm3(runs):
    """The default arm3 run, every evaluation: nMSE, unanswered rows, fields, tracking."""
    folder = os.path.join(runs, "arm3-lwpr")
    with open(os.path.join(folder, "report")) as f:
        report = f.read()
    with open(os.path.join(folder, "test_nmse")) as f:
        nmse = [[float(x) for x in line.split()] for line in f.read().strip().split("\n")]
    unanswered = all_numbers(report, "no response of inverse model:")
    fields = re.findall(r"Inverse model rfs for output \d+: (\d+)", report)
    joints = len(nmse[0])
    fields = [fields[k:k + joints] for k in range(0, len(fields), joints)]
    tracking = rms_tracking(folder)
    out = ["| iteration | nMSE joint 0 | joint 1 | joint 2 | unanswered rows (0 / 1 / 2) "
           "| receptive fields (0 / 1 / 2) | RMS tracking, all joints [rad] |",
           "|---|---|---|---|---|---|---|"]
    for i, row in enumerate(nmse):
        out.append("| %d | %s | %s | %s | %s |" % (
            i + 1, " | ".join("%.6g" % x for x in row),
            " / ".join("%d" % x for x in unanswered[i]), " / ".join(fields[i]),
            "%.6g" % tracking[i]))
    return "\n".join(out)


def ground_truth_tables(runs):
    """The two tables of tools/ground_truth_table for the six example runs."""
    args = ["%s:%s:%s" % (robot, learner, os.path.join(runs, "%s-%s" % (robot, learner)))
            for robot in ("arm3", "arm7", "wam") for learner in ("lwpr", "ssgp")]
    text = subprocess.run([os.path.join(ROOT, "tools", "ground_truth_table")] + args, check=True,
                          capture_output=True, text=True).stdout.strip()
    return text.split("\n\n")


def ground_truth(runs):
    """Every nMSE of the last evaluation of the six example runs, and the exact model's own."""
    return ground_truth_tables(runs)[0]


def physics_check(runs):
    """The applied torque against the exact model's, per robot."""
    return ground_truth_tables(runs)[1]


def learners(runs):
    """Both learners on each example's schedule (and arm7's ssgp without the model torque
    filter): the final nMSE per joint, the model's size and the last iteration's tracking."""
    out = ["| robot | learner | final nMSE per joint | units per output | RMS tracking, last iteration [rad] |",
           "|---|---|---|---|---|"]
    for robot, label, run in [("arm3", "lwpr", "lwpr"), ("arm3", "ssgp", "ssgp"), ("arm7", "lwpr", "lwpr"),
                              ("arm7", "ssgp", "ssgp"),
                              ("arm7", "ssgp, `model_torque_filter` 0", "ssgp_unfiltered")]:
        folder = os.path.join(runs, "%s-%s" % (robot, run))
        with open(os.path.join(folder, "report")) as f:
            report = f.read()
        nmse = last_numbers(report, "nMSE of inverse model:")
        units = re.findall(r"Inverse model rfs for output \d+: (\d+)", report)[-len(nmse):]
        out.append("| %s | %s | %s | %s | %.3g |" % (
            robot, label, " ".join("%.2g" % x for x in nmse), " ".join(units),
            rms_tracking(folder)[-1]))
    return "\n".join(out)


def prior_runs(runs, robot):
    """The runs of the prior comparison of one robot: (label, folder) in table order."""
    return {name: os.path.join(runs, "%s-%s" % (robot, name))
            for name in ("lwpr", "ssgp", "prior", "prior_lwpr", "prior_ssgp", "exact")}


def prior_path(robot, runs):
    """nMSE on the held-out path at the last evaluation: the learners alone, the prior alone
    and the prior with each learner."""
    folder = prior_runs(runs, robot)
    last = lambda name, file: last_line_of(os.path.join(folder[name], file))
    rows = [("LWPR alone", last("lwpr", "test_path_nmse")),
            ("prior alone (masses × 1.2)", last("prior_lwpr", "test_prior_path_nmse")),
            ("prior + LWPR", last("prior_lwpr", "test_path_nmse")),
            ("ssgp alone", last("ssgp", "test_path_nmse")),
            ("prior + ssgp", last("prior_ssgp", "test_path_nmse"))]
    joints = len(rows[0][1])
    out = ["| model | %s |" % " | ".join("joint %d" % j for j in range(joints)), "|---|" + "---|" * joints]
    out += ["| %s | %s |" % (label, " | ".join("%.2g" % x for x in values)) for label, values in rows]
    return "\n".join(out)


def prior_tracking(robot, runs):
    """RMS tracking error over the last iteration with each model in the loop, and the worst
    joint's ratio to the exact model's."""
    folder = prior_runs(runs, robot)
    last = lambda name: rms_tracking(folder[name], per_joint=True)[-1][0]
    exact = last("exact")
    rows = [("LWPR alone", last("lwpr")), ("ssgp alone", last("ssgp")),
            ("prior alone (`control_model prior`)", last("prior")), ("prior + LWPR", last("prior_lwpr")),
            ("prior + ssgp", last("prior_ssgp")), ("exact model (`control_model exact`)", exact)]
    joints = len(exact)
    out = ["| model in the loop | %s | worst joint / exact |" % " | ".join("joint %d" % j for j in range(joints)),
           "|---|" + "---|" * (joints + 1)]
    for label, values in rows:
        worst = max(v / e for v, e in zip(values, exact))
        out.append("| %s | %s | %.3g |" % (label, " | ".join("%.2g" % x for x in values), worst))
    return "\n".join(out)


def last_line_of(path):
    """The numbers of the last line of a data file."""
    with open(path) as f:
        return [float(x) for x in f.read().strip().split("\n")[-1].split()]


BLOCKS = {"default_arm3": default_arm3, "ground_truth": ground_truth, "physics_check": physics_check,
          "learners": learners, "wam_tracking": wam_tracking, "wam_nmse": wam_nmse}
for _robot in ("arm3", "arm7", "wam"):
    BLOCKS["prior_path_" + _robot] = functools.partial(prior_path, _robot)
    BLOCKS["prior_tracking_" + _robot] = functools.partial(prior_tracking, _robot)
MARK = re.compile(r"(<!-- figures:(\w+) -->\n)(.*?)(<!-- /figures -->)", re.S)


def rewrite(runs):
    """Rewrite every marked block of README.md and docs/*.md; print the files changed."""
    for path in [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md"))):
        with open(path) as f:
            text = f.read()
        new = MARK.sub(lambda m: m.group(1) + BLOCKS[m.group(2)](runs) + "\n" + m.group(4), text)
        if new != text:
            with open(path, "w") as f:
                f.write(new)
            print("rewrote", os.path.relpath(path, ROOT))


def main(argv):
    if len(argv) == 2 and argv[0] == "rewrite":
        rewrite(argv[1])
        return 0
    if len(argv) == 3 and argv[0] == "show" and argv[1] in BLOCKS:
        print(BLOCKS[argv[1]](argv[2]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
