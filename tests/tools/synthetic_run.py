"""A synthetic invdyn run folder with the program's file layout and known figures.

Desired positions are sine waves; the measured position of joint i at step j is
the desired one plus error(j, i), a pattern of period 4 steps scaled by offset(m, i)
in iteration m, whose RMS over whole periods is offset(m, i) and whose mean
absolute value is not. Evaluations report nmse(m, i), mse(m, i) and rfs(m, i)
receptive fields.

With test samples, every step after start_training_at that is not a multiple of
subsample_rate writes a test sample of targets target(j, i); the evaluation predicts
target + delta(m, i) or -delta(m, i) on alternate samples, so every answered sample
has the squared error delta(m, i)^2, and 0 (no answer) on the samples unanswered(m, r, i)
names; it then reports the figures computed from these as the program does.
"""

import math
import os


class Schedule:
    """The run's settings and the figures the synthetic data are built from."""

    def __init__(self, n=3, step=0.01, iteration_length=4, switch=600, simulation_length=1200,
                 start_training_at=100, scale=1.0, subsample_rate=2, unanswered=None,
                 equal_rfs=False):
        self.n = n
        self.step = step
        self.iteration_length = iteration_length
        self.switch = switch
        self.simulation_length = simulation_length
        self.start_training_at = start_training_at
        self.scale = scale
        self.iteration_steps = 100 * iteration_length
        self.subsample_rate = subsample_rate
        # (iteration, output) -> period p: test sample r of the evaluation is unanswered when
        # r % p == p - 1 (p = 1: none answered)
        self.unanswered_periods = unanswered or {}
        self.equal_rfs = equal_rfs

    def iteration_of(self, j):
        """Iteration of step j: steps (m-1)S+1 .. mS, step 0 in iteration 1."""
        return max(1, -(-j // self.iteration_steps))

    def offset(self, m, i):
        """RMS tracking error of joint i in iteration m."""
        return self.scale * 0.02 * (i + 1) / m

    def error(self, j, i):
        """Tracking error (position - desired position) of joint i at step j."""
        pattern = (1.2, -1.2, 0.748331, -0.748331)  # (1.2^2 + 0.748331^2) / 2 = 1
        return self.offset(self.iteration_of(j), i) * pattern[j % 4]

    def nmse(self, m, i):
        """nMSE of output i at the evaluation of iteration m."""
        return self.scale * 0.5 * (i + 1) / (m * m)

    def mse(self, m, i):
        """MSE of output i at the evaluation of iteration m."""
        return 10 * self.nmse(m, i)

    def rfs(self, m, i):
        """Receptive fields of output i at the evaluation of iteration m."""
        return 3 * m + (0 if self.equal_rfs else i)

    def test_steps(self, m):
        """Steps of the test samples that the evaluation of iteration m tests."""
        S = self.iteration_steps
        first = max((m - 1) * S if m > self.evaluated_iterations()[0] else 0,
                    self.start_training_at) + 1
        return [j for j in range(first, m * S + 1) if j % self.subsample_rate]

    def target(self, j, i):
        """Torque of joint i in the test sample of step j."""
        return 5 * (i + 1) * math.sin(0.013 * j + i) + 2 * i

    def delta(self, m, i):
        """Error of every answered prediction of output i at the evaluation of iteration m."""
        return 0.1 * (i + 1) / m

    def unanswered(self, m, r, i):
        """Whether the model does not answer output i of test sample r of iteration m."""
        p = self.unanswered_periods.get((m, i))
        return p is not None and r % p == p - 1

    def prediction(self, m, r, j, i):
        """Prediction of output i for test sample r (at step j) of iteration m."""
        if self.unanswered(m, r, i):
            return 0.0
        return self.target(j, i) + (self.delta(m, i) if r % 2 else -self.delta(m, i))

    def evaluated_iterations(self):
        """Iterations evaluated: multiples of S beyond start_training_at, up to the last step."""
        S = self.iteration_steps
        return [m for m in range(1, self.simulation_length // S + 1) if m * S > self.start_training_at]


def values(xs):
    """The untagged text of a list of numbers: every value preceded by one blank."""
    return "".join(" %g" % x for x in xs)


def write_log(rundir, s, origin="(default!)", extra=()):
    """QV.log with a banner and one line per setting, as the parameter log writes them."""
    lines = ["Compiled at:     Jan  1 2024 00:00:00",
             "Execution start: Mon Jan  1 00:00:00 2024",
             "Program call:    'invdyn'"]

    def entry(tag, value, type_name):
        lines.append("%20s = %5s [%s] %s" % (tag, value, type_name, origin))

    entry("step", "%g" % s.step, "double")
    entry("simulation_length", s.simulation_length, "unsigned int")
    entry("dcgF", "arm3", "std::string")
    lines.append("opening input file `arm3'")
    entry("iteration_length", s.iteration_length, "long")
    entry("gains_p", "<1:3 20 20 20>", "QV::Array<double>")
    entry("iteration_length", "%g" % s.iteration_length, "double")
    entry("composite_control", 1, "bool")
    entry("computed_torque_control", 0, "bool")
    entry("start_training_at", s.start_training_at, "long")
    entry("train_subsample_rate", s.subsample_rate, "unsigned int")
    entry("switch_to_model_based", s.switch, "long")
    lines += list(extra)
    with open(os.path.join(rundir, "QV.log"), "w") as f:
        f.write("\n".join(lines) + "\n")


def write_manifest(rundir, s, settings=()):
    """run.json of the synthetic run as the program writes it: its settings (the schedule's and
    the extra (tag, value) pairs), the schedule and the movement data's columns."""
    import json
    S, L = s.iteration_steps, s.simulation_length
    first = s.evaluated_iterations()[0] if s.evaluated_iterations() else 0
    iterations = []
    for m in range(1, max(1, -(-L // S)) + 1):
        start, last = (0 if m == 1 else (m - 1) * S + 1), min(m * S, L)
        control = "feedback" if last <= s.switch else "model-based" if start > s.switch else "switch"
        iterations.append({"iteration": m, "first_step": start, "last_step": last,
                           "complete": last == m * S, "control": control})
    evaluations = []
    for m in s.evaluated_iterations():
        start = max((m - 1) * S if m > first else 0, s.start_training_at) + 1
        evaluations.append({"iteration": m, "step": m * S, "first_sample_step": start,
                            "last_sample_step": m * S, "test_samples": len(s.test_steps(m))})
    tags = [("step", "%g" % s.step), ("simulation_length", str(L)), ("dcgF", "arm3"),
            ("iteration_length", str(s.iteration_length)),
            ("start_training_at", str(s.start_training_at)),
            ("train_subsample_rate", str(s.subsample_rate)),
            ("switch_to_model_based", str(s.switch))] + list(settings)
    groups = ["previousPosition", "previousVelocity", "previousDesiredPosition",
              "previousDesiredVelocity", "position", "velocity", "desiredPosition",
              "desiredVelocity", "feedbackTorque", "modelTorque", "torque", "acceleration",
              "desiredAcceleration"]
    manifest = {
        "program": {"name": "invdyn", "version": "invdyn 1.0 (commit synthetic)",
                    "commit": "synthetic"},
        "robot": {"file": "arm3", "joint_count": s.n,
                  "joints": ["link%d" % (i + 1) for i in range(s.n)],
                  "input_width": 3 * s.n, "output_width": s.n},
        "settings": [{"tag": t, "value": v, "origin": "command line"} for t, v in tags],
        "schedule": {"step": s.step, "simulation_length": L, "first_step": 0, "last_step": L,
                     "iteration_steps": S, "switch_step": s.switch,
                     "model_based_control": "composite",
                     "start_training_at": s.start_training_at,
                     "train_subsample_rate": s.subsample_rate, "learning": "direct inverse",
                     "test_steps": {"after": s.start_training_at,
                                    "not_multiples_of": s.subsample_rate},
                     "training_steps": {"after": s.start_training_at,
                                        "multiples_of": s.subsample_rate},
                     "iterations": iterations, "evaluations": evaluations},
        "files": [{"name": "movement_data", "lines": "the start-up state, then one per step",
                   "written": True,
                   "columns": ["%s[%d]" % (g, i) for g in groups for i in range(s.n)]}]}
    with open(os.path.join(rundir, "run.json"), "w") as f:
        json.dump(manifest, f, indent=2)


def movement_line(s, j, state):
    """One movement_data line for step j (j = -1: the start-up line); updates state."""
    n = s.n
    t = (j + 1) * s.step
    T = s.iteration_length
    if j < 0:
        desired = [0.0] * n
    else:
        desired = [0.3 * (i + 1) * math.sin(2 * math.pi * (i + 1) * t / T) for i in range(n)]
    position = [desired[i] + s.error(j, i) for i in range(n)] if j >= 0 else [0.1] * n
    velocity = [(position[i] - state["position"][i]) / s.step for i in range(n)] if j >= 0 else [0.0] * n
    feedback = [-20 * (position[i] - desired[i]) for i in range(n)] if j >= 0 else [0.0] * n
    model = [math.cos(t + i) if j > s.switch else 0.0 for i in range(n)]
    torque = [feedback[i] + model[i] for i in range(n)]
    acceleration = [(velocity[i] - state["velocity"][i]) / s.step for i in range(n)]
    desired_velocity = [(desired[i] - state["desired"][i]) / s.step for i in range(n)]
    desired_acceleration = [(desired_velocity[i] - state["desired_velocity"][i]) / s.step
                            for i in range(n)]
    groups = [state["position"], state["velocity"], state["desired"], state["desired_velocity"],
              position, velocity, desired, desired_velocity, feedback, model, torque,
              acceleration, desired_acceleration]
    state.update(position=position, velocity=velocity, desired=desired,
                 desired_velocity=desired_velocity)
    return "".join(values(g) for g in groups) + "\n"


def reported_figures(P, T):
    """MSE, nMSE and no-response counts per output as the program computes them: the
    squared errors of the answered samples, over the variance of all targets."""
    k, n = len(T), len(T[0])
    mse, nmse, none = [], [], []
    for i in range(n):
        answered = [(p[i] - t[i]) ** 2 for p, t in zip(P, T) if p[i] != 0]
        mean = sum(t[i] for t in T) / k
        variance = sum((t[i] - mean) ** 2 for t in T) / k
        mse.append(sum(answered) / len(answered) if answered else float("nan"))
        nmse.append(mse[-1] / variance)
        none.append(k - len(answered))
    return mse, nmse, none


def write_run(rundir, s, evaluations=True, empty_iterations=(), last_step=None, partial_line=False,
              log=True, test_samples=False, manifest=False):
    """Writes the run folder; last_step < simulation_length stops it early (no end-of-run files).
    test_samples also writes the test samples, their predictions and the figures from them;
    manifest also writes run.json (else the folder is that of an older program)."""
    os.makedirs(rundir, exist_ok=True)
    if log:
        write_log(rundir, s)
    if manifest:
        write_manifest(rundir, s)
    if last_step is None:
        last_step = s.simulation_length

    # movement data: the start-up line, then one line per step 0 .. last_step
    state = {k: [0.1] * s.n if k == "position" else [0.0] * s.n
             for k in ("position", "velocity", "desired", "desired_velocity")}
    with open(os.path.join(rundir, "movement_data"), "w") as f:
        f.write(movement_line(s, -1, state))
        for j in range(last_step + 1):
            f.write(movement_line(s, j, state))
        if partial_line:
            f.write(movement_line(s, last_step + 1, state)[:25])

    # evaluations: report blocks, test_nmse and test_mse lines
    report = open(os.path.join(rundir, "report"), "w")
    nmse = open(os.path.join(rundir, "test_nmse"), "w")
    mse = open(os.path.join(rundir, "test_mse"), "w")
    if test_samples:
        targets = open(os.path.join(rundir, "test_targets"), "w")
        predictions = open(os.path.join(rundir, "test_predictions"), "w")
    for m in s.evaluated_iterations() if evaluations else []:
        if m * s.iteration_steps > last_step:
            break
        report.write("-" * 34 + "\nEnd of iteration %d\n" % m)
        steps = s.test_steps(m) if test_samples else []
        if test_samples and not steps:
            for f in (nmse, mse, predictions):
                f.write("\n")
            report.write("MSE of inverse model:\n<0>\n")
        elif test_samples:
            T = [[s.target(j, i) for i in range(s.n)] for j in steps]
            P = [[s.prediction(m, r, j, i) for i in range(s.n)] for r, j in enumerate(steps)]
            for row in T:
                targets.write(values(row) + "\n")
            for row in P:
                predictions.write(values(row) + "\n")
            m_mse, m_nmse, m_none = reported_figures(P, T)
            nmse.write(values(m_nmse) + "\n")
            mse.write(values(m_mse) + "\n")
            report.write("MSE of inverse model:\n<1:%d%s>\n" % (s.n, values(m_mse)))
            report.write("nMSE of inverse model:\n<1:%d%s>\n" % (s.n, values(m_nmse)))
            report.write("no response of inverse model:\n<1:%d%s>\n" % (s.n, values(m_none)))
        elif m in empty_iterations:
            nmse.write("\n")
            mse.write("\n")
            report.write("MSE of inverse model:\n<0>\n")
        else:
            nmse.write(values(s.nmse(m, i) for i in range(s.n)) + "\n")
            mse.write(values(s.mse(m, i) for i in range(s.n)) + "\n")
            report.write("MSE of inverse model:\n<1:%d%s>\n"
                         % (s.n, values(s.mse(m, i) for i in range(s.n))))
        for i in range(s.n):
            report.write("Inverse model rfs for output %d: %d\n" % (i, s.rfs(m, i)))
    for f in (report, nmse, mse) + ((targets, predictions) if test_samples else ()):
        f.close()
