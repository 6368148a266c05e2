"""summary.md of one invdyn run: schedule, model errors, physics check, tracking error and the
figures written."""

import os

from invdyn_plot.figures import FIGURES
from invdyn_plot.read import model_label


def number(x):
    """A table entry of 4 significant digits."""
    return "%.4g" % x


def table(header, rows):
    """A Markdown table."""
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(v) for v in row) + " |" for row in rows]
    return "\n".join(lines)


def summary_text(run, written):
    """The text of summary.md."""
    out = ["# Run summary: %s" % os.path.basename(os.path.abspath(run.rundir)), ""]

    # schedule
    out.append("%d joints; %d steps recorded of %g s; %d steps per iteration; "
               % (run.n, run.steps, run.step, run.iteration_steps)
               + ("model-based control after step %d." % run.switch if run.switched()
                  else "PD control only so far."))
    model = model_label(run)
    if model != run.settings.get("learner", "lwpr"):
        out += ["", "Model: " + {
            "exact model": "the controllers use the exact model (`control_model exact`): the "
                           "tracking a perfect model reaches under this controller and these gains.",
            "prior": "the controllers use the rigid-body prior alone (`control_model prior`)."}.get(
                model, "%s: the learner learns the residual of a rigid-body prior (`prior rbd`), "
                       "and the model is the prior plus the learner." % model)]
    if run.settings_source == "QV.cfg":
        out += ["", "The folder has no `QV.log` (a run with `-nolog`): the schedule comes from its "
                "`QV.cfg`, without the settings given on the program's command line."]
    elif run.settings_source is None:
        out += ["", "The folder has neither `QV.log` nor `QV.cfg`: the schedule is the program's "
                "defaults."]
    out.append("")

    # final model errors
    out += ["## Inverse model", ""]
    final = run.final_evaluation()
    if final is None:
        out += ["No evaluations yet." if not run.evaluations
                else "No evaluation had test samples yet.", ""]
    else:
        out.append("Final evaluation: iteration %d." % final["iteration"])
        out.append("")
        header = ["joint", "final nMSE", "final MSE [(N m)^2]", "receptive fields"]
        if "steps" in final:
            header += ["final nMSE, all samples", "unanswered of %d" % len(final["steps"])]
        rows = []
        for i in range(len(final["nmse"])):
            mse = final["mse"][i] if i < len(final["mse"]) else float("nan")
            row = [i, number(final["nmse"][i]), number(mse), final["rfs"].get(i, "-")]
            if "steps" in final and i < run.n:
                row += [number(final["nmse_all"][i]), int(final["unanswered"][i])]
            rows.append(row)
        out += [table(header, rows), ""]
    out += ["The reported nMSE (\"nMSE\", as in `test_nmse` and `report`) leaves out the test "
            "samples that no receptive field answers (prediction exactly 0) from the MSE, while "
            "the variance of the targets counts every sample. \"all samples\" counts an "
            "unanswered sample as a prediction of 0: the MSE over every test sample divided by "
            "the same variance. \"unanswered\" is the number of such samples.", ""]
    if run.samples_note:
        out += ["nMSE over all samples: not available from iteration %s on: %s."
                % (next((e["iteration"] for e in run.evaluations if e["nmse"]
                         and "steps" not in e), "?"), run.samples_note), ""]
    if run.evaluations:
        outputs = sorted(set(k for e in run.evaluations for k in e["rfs"]))
        header = ["iteration"] + ["nMSE joint %d" % i for i in range(run.n)] + \
                 ["rfs output %d" % i for i in outputs]
        rows = []
        for e in run.evaluations:
            nmse = [number(e["nmse"][i]) if i < len(e["nmse"]) else "-" for i in range(run.n)]
            rows.append([e["iteration"]] + nmse + [e["rfs"].get(i, "-") for i in outputs])
        out += ["Every evaluation:", "", table(header, rows), ""]
    truth = [e for e in run.evaluations if e["true_nmse"] or e["path_nmse"] or e["prior_nmse"]]
    if truth:
        keys = ["nmse", "true_nmse", "path_nmse"]
        words = ["test rows", "against exact", "held-out path"]
        with_prior = any(e["prior_nmse"] or e["prior_path_nmse"] for e in truth)
        if with_prior:
            keys += ["prior_nmse", "prior_path_nmse"]
            words += ["prior: test rows", "prior: held-out path"]
        header = ["iteration"]
        for i in range(run.n):
            header += ["joint %d: %s" % (i, words[0])] + words[1:]
        rows = []
        for e in truth:
            row = [e["iteration"]]
            for i in range(run.n):
                row += [number(e[key][i]) if i < len(e[key]) else "-" for key in keys]
            rows.append(row)
        out += ["What each nMSE measures, every evaluation: \"test rows\" is the reported nMSE "
                "(interpolation along the flown path, against the recorded torques); \"against "
                "exact\" scores the same predictions against the exact model's torques at the test "
                "inputs; \"held-out path\" scores the model on a path never flown nor trained on "
                "against the exact model."
                + (" \"prior: test rows\" and \"prior: held-out path\" score the rigid-body "
                   "prior alone on the same rows and path; the model's figures are those of the "
                   "prior plus the learner." if with_prior else ""), "", table(header, rows), ""]
    paired = [e for e in run.evaluations if "steps" in e]
    if paired:
        header = ["iteration", "test samples"] + \
                 ["all-sample nMSE joint %d" % i for i in range(run.n)] + \
                 ["unanswered joint %d" % i for i in range(run.n)]
        rows = [[e["iteration"], len(e["steps"])] + [number(v) for v in e["nmse_all"]] +
                [int(v) for v in e["unanswered"]] for e in paired]
        out += ["Every evaluation over all its test samples:", "", table(header, rows), ""]

    # physics check
    if run.physics:
        steps, rms, relative = run.physics
        out += ["## Physics check", "",
                "The applied torque against the exact model's torque at the recorded states (the "
                "state before each step and the finite-difference acceleration the step produced), "
                "over %d steps (every tenth):" % steps, ""]
        out += [table(["joint", "RMS torque [N m]", "relative RMS difference"],
                      [[i, number(rms[i]), number(relative[i])] for i in range(min(len(rms), len(relative)))]), ""]

    # tracking error
    out += ["## Tracking error", ""]
    if not run.tracking:
        out += ["No movement data yet.", ""]
    else:
        header = ["iteration", "steps", "control"] + \
                 ["RMS joint %d [rad]" % i for i in range(run.n)] + ["RMS all [rad]"]
        rows = []
        for t in run.tracking:
            steps = str(t["steps"]) + ("" if t["complete"] else " (partial)")
            rows.append([t["iteration"], steps, t["control"]] +
                        [number(v) for v in t["rms"]] + [number(t["rms_all"])])
        out += [table(header, rows), ""]

    # figures
    out += ["## Figures", ""]
    for name, caption in FIGURES:
        for file in written:
            if os.path.splitext(file)[0] == name:
                out += ["### " + caption, "", "![%s](plots/%s)" % (caption, file), ""]
    return "\n".join(out)

