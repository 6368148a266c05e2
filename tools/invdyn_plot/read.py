"""Reading an invdyn run folder: its manifest "run.json" (settings, schedule and the layout of
every data file, as the program wrote them) and the data files it describes.

A folder without run.json (a run of an older program) is read the old way, with one warning:
the settings from its "QV.log" (else its "QV.cfg", else the program's defaults), the schedule
replayed from them, and the movement data as 13 groups of n columns.

Run(rundir) holds everything tools/plot and tools/sweep report about one run.
"""

import json
import math
import os
import re
import sys

# Column groups of one "movement_data" line of a folder without run.json: 13 groups of n values.
MOVEMENT_GROUPS = [
    "previousPosition", "previousVelocity", "previousDesiredPosition",
    "previousDesiredVelocity", "position", "velocity", "desiredPosition",
    "desiredVelocity", "feedbackTorque", "modelTorque", "torque",
    "acceleration", "desiredAcceleration",
]

# Settings of a folder without run.json that the schedule is replayed from, with the
# program's defaults.
DEFAULTS = {
    "step": 0.01,
    "iteration_length": 40,
    "switch_to_model_based": 10000,
    "start_training_at": 1000,
    "train_subsample_rate": 2,
    "simulation_length": 20000,
    "composite_control": 1,
    "computed_torque_control": 0,
}

# A switch step beyond every step: the model never takes over.
NEVER = 2 ** 64

LOG_LINE = re.compile(r"^\s*([A-Za-z_][A-Za-z0-9_]*) = \s*(.*?) \[[^\]\n]*\]")
ITERATION_LINE = re.compile(r"^End of iteration (\d+)\s*$")
RFS_LINE = re.compile(r"^Inverse model rfs for output (\d+): (\d+)\s*$")
COLUMN = re.compile(r"^(.*)\[(\d+)\]$")


# ----------------------------------------------------------------------------
# The manifest

class ManifestError(ValueError):
    """A run.json that is not a run manifest (damaged, or cut short)."""


def read_manifest(rundir):
    """The folder's run.json as a dictionary, or None when it has none; ManifestError when it
    is not JSON."""
    path = os.path.join(rundir, "run.json")
    if not os.path.exists(path):
        return None
    with open(path, errors="replace") as f:
        try:
            return json.load(f)
        except ValueError as e:
            raise ManifestError("`%s' is not a run manifest: %s" % (path, e))


def manifest_settings(manifest):
    """Setting texts of the manifest, tag -> value text as the run log shows it."""
    settings = {}
    for s in manifest["settings"]:
        settings.setdefault(s["tag"], s["value"])
    return settings


def column_groups(columns):
    """Column indices of each group of a file's columns "group[i]": name -> [index of joint i]."""
    groups = {}
    for k, name in enumerate(columns):
        match = COLUMN.match(name)
        if match:
            indices = groups.setdefault(match.group(1), [])
            indices.extend([None] * (int(match.group(2)) + 1 - len(indices)))
            indices[int(match.group(2))] = k
    return groups


def file_columns(manifest, name):
    """The column names of a data file of the manifest, or None."""
    for f in manifest["files"]:
        if f["name"] == name:
            return f["columns"]
    return None


# ----------------------------------------------------------------------------
# Folders without run.json: settings from the log or the configuration file

def read_settings(rundir):
    """Setting texts of the run, tag -> value text, and where they come from: the run log
    ("QV.log", the first line of a tag wins), else the folder's configuration file ("QV.cfg",
    read as the program reads it), else nothing (None: the defaults hold)."""
    settings = {}
    path = os.path.join(rundir, "QV.log")
    if not os.path.exists(path):
        return read_config(rundir)
    with open(path, errors="replace") as f:
        for line in f:
            match = LOG_LINE.match(line)
            if match and match.group(1) not in settings:
                settings[match.group(1)] = match.group(2).strip()
    return settings, "QV.log"


def read_config(rundir):
    """Values of the tool's settings in the folder's QV.cfg, found as the program finds them: lines
    whose first non-blank character is '%' are remarks; the first place where the tag stands as a
    whole key (at the start or after a line break, blank or tab, and before a blank, tab, ':' or
    '='), then the word after the blanks, ':' and '=' that follow; (settings, "QV.cfg"), or
    ({}, None)."""
    path = os.path.join(rundir, "QV.cfg")
    if not os.path.exists(path):
        return {}, None
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    # remark lines hold no setting: emptied, their line breaks kept
    text = "\n".join("" if line.lstrip(" \t").startswith("%") else line
                     for line in text.split("\n"))
    settings = {}
    for tag in DEFAULTS:
        match = re.search(r"(?:^|(?<=[\n\r \t]))" + re.escape(tag) + r"[ \t:=][ :=\n\r\t]*(\S*)", text)
        if match:
            settings[tag] = match.group(1)
    return settings, "QV.cfg"


def setting(settings, tag):
    """Numeric value of a setting, or its default when the log does not have it."""
    text = settings.get(tag)
    if text is None:
        return DEFAULTS[tag]
    try:
        return float(text) if tag == "step" else int(float(text))
    except ValueError:
        return DEFAULTS[tag]


def as_unsigned(x):
    """The value that a signed 32-bit setting has when compared as unsigned 32-bit."""
    return int(x) % 2**32


# ----------------------------------------------------------------------------
# Data files

def read_rows(path):
    """Rows of numbers of an untagged data file, one list per line (an empty line gives [])."""
    if not os.path.exists(path):
        return []
    with open(path, errors="replace") as f:
        text = f.read()
    lines = text.split("\n")
    # a file being written may end in a partial line: drop it
    lines = lines[:-1]
    rows = []
    for line in lines:
        try:
            rows.append([float(v) for v in line.split()])
        except ValueError:
            break
    return rows


def read_report(rundir):
    """Evaluations of the "report" file: list of (iteration, {output: receptive-field count})."""
    path = os.path.join(rundir, "report")
    evaluations = []
    if not os.path.exists(path):
        return evaluations
    with open(path, errors="replace") as f:
        for line in f:
            if not line.endswith("\n"):
                break  # a line still being written
            match = ITERATION_LINE.match(line)
            if match:
                evaluations.append((int(match.group(1)), {}))
                continue
            match = RFS_LINE.match(line)
            if match and evaluations:
                evaluations[-1][1][int(match.group(1))] = int(match.group(2))
    return evaluations


def read_physics_check(rundir):
    """The physics check at the end of "report": (steps, RMS torque per joint, relative RMS
    difference from the exact model per joint), or None."""
    path = os.path.join(rundir, "report")
    if not os.path.exists(path):
        return None
    with open(path, errors="replace") as f:
        lines = f.read().split("\n")
    for k, line in enumerate(lines):
        match = re.match(r"Physics check over (\d+) steps:$", line)
        if match and k + 4 < len(lines):
            def values(text):
                inside = text[text.find(" ") + 1:text.rfind(">")] if text.startswith("<") else ""
                return [float(v) for v in inside.split()]
            return int(match.group(1)), values(lines[k + 2]), values(lines[k + 4])
    return None


def read_movement(rundir, width=None):
    """The "movement_data" lines as a numpy matrix (lines x width) and the number of values on a
    line; (None, 0) without data. Without a width from run.json the first line gives it, and it
    must be 13 groups of n."""
    import numpy as np
    path = os.path.join(rundir, "movement_data")
    if not os.path.exists(path):
        return None, 0
    with open(path, errors="replace") as f:
        lines = f.read().split("\n")[:-1]
    if not lines:
        return None, 0
    # every value is preceded by one blank, so the blanks count the values
    if width is None:
        width = lines[0].count(" ")
        if width % 13:
            return None, 0
    if width == 0:
        return None, 0
    count = 0
    while count < len(lines) and lines[count].count(" ") == width:
        count += 1
    data = np.fromstring("\n".join(lines[:count]), sep=" ")
    if len(data) != count * width:
        return None, 0
    return data.reshape(count, width), width



# ----------------------------------------------------------------------------
# What a run shows

def warn(message):
    """A warning on standard error, named after the tool that reads."""
    sys.stderr.write("%s: warning: %s\n" % (os.path.basename(sys.argv[0]) or "invdyn_plot",
                                             message))


class Run:
    """Everything the tools report about one run folder."""

    def __init__(self, rundir):
        import numpy as np
        self.rundir = rundir
        self.manifest = read_manifest(rundir)

        # 1. settings, schedule and the movement data's columns: from run.json, else replayed
        if self.manifest is not None:
            try:
                self.schedule_from_manifest()
            except (KeyError, TypeError, ValueError) as e:
                raise ManifestError("`%s' is not a run manifest: no %s"
                                    % (os.path.join(rundir, "run.json"), e))
        else:
            self.schedule_from_settings()

        # 2. movement data: line 0 is the start-up state, line j + 1 the state after step j
        self.movement, width = read_movement(rundir, self.movement_width)
        self.steps = 0 if self.movement is None else len(self.movement) - 1
        n = self.n if self.manifest is not None else width // 13
        if self.manifest is None:
            self.layout = {name: list(range(k * n, (k + 1) * n))
                           for k, name in enumerate(MOVEMENT_GROUPS)}

        # 3. evaluations: report blocks paired in order with the lines of test_nmse and test_mse
        # and with the evaluations of the schedule
        nmse_rows = read_rows(os.path.join(rundir, "test_nmse"))
        mse_rows = read_rows(os.path.join(rundir, "test_mse"))
        true_rows = read_rows(os.path.join(rundir, "test_true_nmse"))
        path_rows = read_rows(os.path.join(rundir, "test_path_nmse"))
        prior_rows = read_rows(os.path.join(rundir, "test_prior_nmse"))
        prior_path_rows = read_rows(os.path.join(rundir, "test_prior_path_nmse"))
        report = read_report(rundir)
        count = max(len(report), len(nmse_rows))
        first = self.start_training // max(self.iteration_steps, 1) + 1
        self.evaluations = []
        for k in range(count):
            iteration, rfs = report[k] if k < len(report) else (first + k, {})
            if k < len(self.planned):
                iteration = self.planned[k]["iteration"]
            self.evaluations.append({
                "iteration": iteration,
                "nmse": nmse_rows[k] if k < len(nmse_rows) else [],
                "mse": mse_rows[k] if k < len(mse_rows) else [],
                "true_nmse": true_rows[k] if k < len(true_rows) else [],
                "path_nmse": path_rows[k] if k < len(path_rows) else [],
                "prior_nmse": prior_rows[k] if k < len(prior_rows) else [],
                "prior_path_nmse": prior_path_rows[k] if k < len(prior_path_rows) else [],
                "rfs": rfs,
            })
        self.physics = read_physics_check(rundir)

        # 4. n joints: from run.json or the movement data, else from the evaluations
        if n == 0:
            widths = [len(e["nmse"]) for e in self.evaluations] + \
                     [len(e["rfs"]) for e in self.evaluations]
            n = max(widths + [0])
        self.n = n

        # 5. test samples of every evaluation, with the figures over all of them
        self.samples_note = self.pair_test_samples()

        # 6. RMS tracking error per iteration: sqrt(mean((position - desiredPosition)^2)) over
        # the iteration's recorded steps
        self.tracking = []
        if self.steps > 0 and self.iteration_steps > 0:
            steps = self.movement[1:]
            error = self.group(steps, "position") - self.group(steps, "desiredPosition")
            for t in self.iterations_recorded():
                first_step, last_step = self.iteration_window(t["iteration"])
                e = error[first_step:last_step + 1]
                self.tracking.append({
                    "iteration": t["iteration"],
                    "steps": len(e),
                    "complete": t["complete"] and len(e) == t["last_step"] - t["first_step"] + 1,
                    "control": t["control"],
                    "rms": np.sqrt(np.mean(e * e, axis=0)),
                    "rms_all": float(np.sqrt(np.mean(e * e))),
                })

    def schedule_from_manifest(self):
        """Settings, schedule and the movement data's layout as run.json gives them."""
        m = self.manifest
        self.settings, self.settings_source = manifest_settings(m), "run.json"
        self.schedule_source = "run.json"
        s = m["schedule"]
        self.step = s["step"]
        self.iteration_steps = s["iteration_steps"]
        self.switch = NEVER if s["switch_step"] is None else s["switch_step"]
        self.start_training = s["start_training_at"]
        self.model_based = s["model_based_control"] != "none"
        self.subsample_rate = s["test_steps"]["not_multiples_of"]
        self.iterations = s["iterations"]
        self.planned = [dict(e, test_steps=[j for j in range(e["first_sample_step"],
                                                              e["last_sample_step"] + 1)
                                            if j % self.subsample_rate])
                        for e in s["evaluations"]]
        self.n = m["robot"]["joint_count"]
        columns = file_columns(m, "movement_data")
        self.movement_width = len(columns)
        self.layout = column_groups(columns)

    def schedule_from_settings(self):
        """Settings from QV.log (else QV.cfg, else the defaults) and the schedule replayed from
        them as the program runs it, with a warning: the folder has no run.json."""
        self.settings, self.settings_source = read_settings(self.rundir)
        self.schedule_source = "QV.log"
        warn("`%s' has no run.json (a run of an older program): its schedule is replayed from %s"
             % (self.rundir, {"QV.log": "its QV.log", "QV.cfg": "its QV.cfg"}.get(
                 self.settings_source, "the program's defaults")))
        self.step = setting(self.settings, "step")
        self.iteration_steps = as_unsigned(100 * setting(self.settings, "iteration_length"))
        self.switch = as_unsigned(setting(self.settings, "switch_to_model_based"))
        self.start_training = as_unsigned(setting(self.settings, "start_training_at"))
        self.model_based = bool(setting(self.settings, "composite_control")
                                or setting(self.settings, "computed_torque_control"))
        self.subsample_rate = as_unsigned(setting(self.settings, "train_subsample_rate"))
        self.iterations = None  # from the recorded steps, once they are read
        self.planned = []  # from the evaluations the report names
        self.movement_width = None

    def iterations_recorded(self):
        """The iterations whose first step was recorded: from run.json, else the iterations of
        S steps up to the last recorded step, the controller as the settings give it."""
        last = self.steps - 1
        if self.iterations is not None:
            return [t for t in self.iterations if t["first_step"] <= last]
        S = self.iteration_steps
        count = -(-last // S) if last > 0 else 1
        result = []
        for m in range(1, count + 1):
            if not self.model_based or m * S <= self.switch:
                control = "feedback"
            elif self.first_step(m) > self.switch:
                control = "model-based"
            else:
                control = "switch"
            result.append({"iteration": m, "first_step": self.first_step(m),
                           "last_step": m * S, "complete": True, "control": control})
        return result

    def group(self, data, name):
        """The n columns of one group of the movement data."""
        return data[:, self.layout[name]]

    def column(self, data, name, joint):
        """Column of one joint in one group of the movement data."""
        return data[:, self.layout[name][joint]]

    def test_steps(self, k, previous, m):
        """Steps whose samples evaluation k (of iteration m) tests: as run.json names them,
        else replayed with the previous evaluation being of iteration previous (0: none): those
        after step max(previous S, start_training_at) up to step mS that are not multiples of
        train_subsample_rate."""
        if self.manifest is not None:
            return self.planned[k]["test_steps"] if k < len(self.planned) else []
        S = self.iteration_steps
        first = max(previous * S, self.start_training) + 1
        return [j for j in range(first, m * S + 1) if j % self.subsample_rate]

    def pair_test_samples(self):
        """Gives every evaluation the targets and predictions of its test samples, their
        nMSE with an unanswered sample (prediction exactly 0) counted as a prediction of 0,
        and the number of unanswered samples per joint.

        "test_targets" holds one line per test sample; "test_predictions" one line per
        sample of each evaluation in the same order, or one empty line for an evaluation
        without samples. Which samples an evaluation had follows from the schedule of
        run.json (else of QV.log). The pairing is trusted only while it reproduces the reported nMSE and uses
        every line of test_predictions; returns None when every evaluation was paired, else
        why the rest (or, for unused lines, all) were not."""
        import numpy as np
        where = self.schedule_source
        if self.subsample_rate == 0:
            return "train_subsample_rate in %s is not positive" % where
        for name in ("test_targets", "test_predictions"):
            if not os.path.exists(os.path.join(self.rundir, name)):
                return "the run folder has no `%s'" % name if self.evaluations else None
        targets = read_rows(os.path.join(self.rundir, "test_targets"))
        predictions = read_rows(os.path.join(self.rundir, "test_predictions"))
        t = p = previous = 0
        for index, e in enumerate(self.evaluations):
            steps = self.test_steps(index, previous, e["iteration"])
            previous = e["iteration"]
            k = len(steps)
            # 1. an evaluation without samples wrote one empty line
            if k == 0:
                if p >= len(predictions):
                    return "test_predictions ends before iteration %d" % e["iteration"]
                if predictions[p]:
                    return ("test_predictions has samples at iteration %d, which the schedule "
                            "in %s leaves without" % (e["iteration"], where))
                p += 1
                continue
            # 2. the next k lines of either file, all n values wide
            P, T = predictions[p:p + k], targets[t:t + k]
            if len(P) < k or len(T) < k:
                return ("test_targets or test_predictions ends before the %d test samples of "
                        "iteration %d" % (k, e["iteration"]))
            if any(len(row) != self.n for row in P + T):
                return "test samples of iteration %d are not %d values wide" % (e["iteration"],
                                                                               self.n)
            P, T = np.array(P), np.array(T)
            p, t = p + k, t + k
            # 3. the figures: errors over every sample, and over the answered ones as reported
            squares = (P - T) ** 2
            unanswered = np.sum(P == 0, axis=0)
            with np.errstate(divide="ignore", invalid="ignore"):
                variance = np.var(T, axis=0)
                nmse_all = np.mean(squares, axis=0) / variance
                nmse_answered = np.sum(np.where(P == 0, 0, squares), axis=0) / \
                    (k - unanswered) / variance
            # 4. the pairing must give the nMSE the program reported (up to six digits)
            for reported, paired in zip(e["nmse"], nmse_answered):
                if not same_figure(reported, paired):
                    return ("the test samples of iteration %d do not give its reported nMSE "
                            "(%g, from the files %g): the schedule in %s does not match"
                            % (e["iteration"], reported, paired, where))
            e.update(steps=steps, targets=T, predictions=P, unanswered=unanswered,
                     nmse_all=nmse_all)
        # 5. and it must account for every line of test_predictions
        if p != len(predictions):
            for e in self.evaluations:
                for key in ("steps", "targets", "predictions", "unanswered", "nmse_all"):
                    e.pop(key, None)
            return ("test_predictions has %d lines, the schedule in %s gives %d: it does not "
                    "match" % (len(predictions), where, p))
        return None

    def last_samples(self):
        """The last evaluation with test samples paired with their predictions, or None."""
        for e in reversed(self.evaluations):
            if "steps" in e:
                return e
        return None

    def first_step(self, m):
        """First step of iteration m: (m-1)S + 1, and step 0 for iteration 1."""
        return 0 if m == 1 else (m - 1) * self.iteration_steps + 1

    def iteration_window(self, m):
        """First and last recorded step of iteration m: as run.json gives them (else the last
        is mS), up to the last recorded step."""
        if self.iterations is not None and 0 < m <= len(self.iterations):
            t = self.iterations[m - 1]
            return t["first_step"], min(t["last_step"], self.steps - 1)
        return self.first_step(m), min(m * self.iteration_steps, self.steps - 1)

    def switched(self):
        """Whether the run reached the model-based phase."""
        return self.model_based and self.steps - 1 > self.switch

    def final_evaluation(self):
        """The last evaluation that had test rows, or None."""
        for e in reversed(self.evaluations):
            if e["nmse"]:
                return e
        return None

    def final_rfs(self):
        """Receptive-field counts of the last evaluation that reported them."""
        for e in reversed(self.evaluations):
            if e["rfs"]:
                return e["rfs"]
        return {}

    def feedback_window(self):
        """Steps of the last complete PD-only iteration, else of the recorded PD-only steps."""
        complete = [t for t in self.tracking if t["complete"] and t["control"] == "feedback"]
        if complete:
            m = complete[-1]["iteration"]
            return self.iteration_window(m), "PD-only iteration %d" % m
        if self.steps == 0 or (self.model_based and self.switch == 0):
            return None, ""
        last_step = self.steps - 1
        if self.model_based:
            last_step = min(last_step, self.switch)
        return (0, last_step), "PD-only steps 0-%d" % last_step

    def last_window(self):
        """Steps of the last complete iteration, else of the partial one."""
        if not self.tracking:
            return None, ""
        complete = [t for t in self.tracking if t["complete"]]
        t = complete[-1] if complete else self.tracking[-1]
        label = "iteration %d" % t["iteration"] + ("" if t["complete"] else " (partial)")
        return self.iteration_window(t["iteration"]), label


def same_figure(a, b, tolerance=1e-2):
    """Whether two figures agree to the given relative tolerance (equal non-finite ones agree)."""
    if not (math.isfinite(a) and math.isfinite(b)):
        return (math.isnan(a) and math.isnan(b)) or a == b
    return abs(a - b) <= tolerance * max(abs(a), abs(b)) + 1e-300


def model_label(run):
    """The model a run puts in the controllers' loop: "exact model" or "prior" (control_model),
    "prior + LEARNER" (prior rbd), else the learner's name."""
    control = run.settings.get("control_model", "learned")
    if control in ("exact", "prior"):
        return "exact model" if control == "exact" else "prior"
    learner = run.settings.get("learner", "lwpr")
    return "prior + " + learner if run.settings.get("prior", "none") == "rbd" else learner

