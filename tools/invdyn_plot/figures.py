"""The figures of one invdyn run (into its plots/ folder) and of several runs over each other."""

import math
import os
import re

from invdyn_plot.read import model_label

# Every figure this tool can write (file name without its extension), in the order
# summary.md shows them.
FIGURES = [
    ("nmse", "nMSE of the inverse model per iteration"),
    ("tracking_rms", "RMS tracking error per iteration"),
    ("positions_feedback", "Positions over a PD-only iteration"),
    ("positions_last", "Positions over the last iteration"),
    ("torques_feedback", "Torques over a PD-only iteration"),
    ("torques_last", "Torques over the last iteration"),
    ("predictions_last", "Predicted and measured torque over the last evaluated test samples"),
    ("predictions_scatter", "Predicted against measured torque over the last evaluated test samples"),
    ("receptive_fields", "Receptive fields per output"),
]

# File formats of the figures.
FORMATS = ("png", "pdf", "svg")

# Up to this many joints share one panel; more get one panel each.
OVERLAID_JOINTS = 3


# ----------------------------------------------------------------------------
# Figures of one run

def new_figure(title, xlabel, ylabel):
    """A figure with one axes, its title and axis labels."""
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(figsize=(10, 4.5))
    axes.set_title(title)
    axes.set_xlabel(xlabel)
    axes.set_ylabel(ylabel)
    axes.grid(True, alpha=0.3)
    return figure, axes


def panel_figure(title, count, xlabel, ylabel, columns=2, panel_size=(5.6, 2.2), sharex=True,
                 title_lines=1, second_axis=False):
    """A figure of count panels titled "joint i", in rows of the given number of columns,
    with room for one legend under the title; returns the figure and the list of panels.
    Sizes are in inches: panel_size is one panel's plotting area, title_lines the lines of
    a panel title; second_axis leaves room for a second y axis on the right of each panel."""
    import matplotlib.pyplot as plt
    columns = max(1, min(columns, count))
    rows = -(-count // columns)
    # margins and gaps around fixed-size panels (a fixed layout is much faster to draw than
    # one that measures every label)
    left, top, bottom = 0.8, 0.8 + 0.2 * title_lines, 0.55
    right = 0.8 if second_axis else 0.3
    row_gap, column_gap = 0.45 + 0.2 * title_lines, 1.5 if second_axis else 0.7
    width = left + columns * panel_size[0] + (columns - 1) * column_gap + right
    height = top + rows * panel_size[1] + (rows - 1) * row_gap + bottom
    figure, grid = plt.subplots(rows, columns, squeeze=False, sharex=sharex,
                                figsize=(width, height))
    figure.subplots_adjust(left=left / width, right=1 - right / width, top=1 - top / height,
                           bottom=bottom / height, wspace=column_gap / panel_size[0],
                           hspace=row_gap / panel_size[1])
    figure.suptitle(title, y=1 - 0.12 / height, va="top")
    figure.legend_top = 1 - 0.42 / height  # where save_figure puts the legend
    panels = list(grid.flat)
    for k, axes in enumerate(panels):
        if k >= count:
            axes.remove()
            # the panel above an empty place shows the x axis itself
            if k - columns >= 0:
                panels[k - columns].xaxis.set_tick_params(labelbottom=True)
                panels[k - columns].set_xlabel(xlabel)
            continue
        axes.set_title("joint %d" % k, fontsize="medium")
        axes.grid(True, alpha=0.3)
        if k // columns == rows - 1 or not sharex:
            axes.set_xlabel(xlabel)
        if k % columns == 0:
            axes.set_ylabel(ylabel)
    return figure, panels[:count]


def joint_axes(run, title, xlabel, ylabel, second_axis=False):
    """One axes for every joint, or for more than OVERLAID_JOINTS joints one panel per
    joint; returns the figure, the axes of each joint and whether they are shared."""
    if run.n <= OVERLAID_JOINTS:
        figure, axes = new_figure(title, xlabel, ylabel)
        return figure, [axes] * run.n, True
    figure, panels = panel_figure(title, run.n, xlabel, ylabel, second_axis=second_axis)
    return figure, panels, False


def curve_label(i, word, shared):
    """Legend text of a curve of joint i: the joint is named only where joints share axes."""
    if shared:
        return "joint %d %s" % (i, word) if word else "joint %d" % i
    return word or "this joint"


def handles_of(axes):
    """Legend handles and labels of an axes and of its second axis, if any."""
    handles, labels = axes.get_legend_handles_labels()
    for other in getattr(axes, "twins", []):
        h, l = other.get_legend_handles_labels()
        handles, labels = handles + h, labels + l
    return handles, labels


def handles_of_all(axes_list):
    """Legend handles and labels of every panel, each label once, in the order first met."""
    seen = {}
    for axes in dict.fromkeys(axes_list):
        for h, l in zip(*handles_of(axes)):
            seen.setdefault(l, h)
    return list(seen.values()), list(seen.keys())


def legend_key(handle):
    """A grey copy of a legend handle drawn in a joint's colour, so that one legend serves
    the panels of every joint; handles in black, grey or red stay as they are."""
    from matplotlib.colors import to_hex
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch
    if isinstance(handle, Line2D):
        color = to_hex(handle.get_color())
        if color in ("#000000", "#333333", "#666666", "#ff0000"):
            return handle
        return Line2D([], [], linestyle=handle.get_linestyle(), marker=handle.get_marker(),
                      markerfacecolor="none" if handle.get_markerfacecolor() == "none"
                      else "0.45", color="0.45")
    return Patch(facecolor="0.45", alpha=0.3)


def short_keys(handles, labels):
    """The keys of curves labelled "joint i WHAT" folded into one key per joint (its colour
    and marker) and one grey key per WHAT (its line style), so that a legend of j joints and
    w kinds of curve has j + w entries, not j x w; other keys stay as they are."""
    from matplotlib.lines import Line2D
    joints, kinds, others = {}, {}, []
    for h, l in zip(handles, labels):
        m = re.match(r"joint (\d+) (.+)$", l)
        if m:
            joints.setdefault(int(m.group(1)), h)
            kinds.setdefault(m.group(2), (int(m.group(1)), h))
        else:
            others.append((h, l))
    if len(joints) < 2 or len(kinds) < 2:
        return handles, labels
    keys = [(Line2D([], [], linestyle="-", marker=joints[i].get_marker(),
                    color=joint_color(i)), "joint %d" % i) for i in sorted(joints)]
    for what, (i, h) in kinds.items():
        key = legend_key(h)
        if isinstance(key, Line2D) and key.get_marker() == joint_marker(i):
            key.set_marker("")  # the joint's own marker: its key shows it
        keys.append((key, what))
    keys += others
    return [k for k, _ in keys], [l for _, l in keys]


def legend(figure, axes_list, shared):
    """The legend, outside the panels: under shared axes (each joint by its colour and each
    kind of curve by its line style, in as few rows as fit the figure's width), or one key
    for all panels under the figure's title."""
    handles, labels = handles_of_all(axes_list)
    if not handles:
        return
    if not shared:
        figure.legend([legend_key(h) for h in handles], labels, loc="upper center",
                      bbox_to_anchor=(0.5, figure.legend_top), ncol=len(handles),
                      fontsize="small", frameon=False)
        return
    handles, labels = short_keys(handles, labels)
    renderer = figure.canvas.get_renderer()
    for columns in range(len(handles), 0, -1):
        key = figure.legend(handles, labels, loc="lower center", bbox_to_anchor=(0.5, 0.005),
                            ncol=columns, fontsize="small", frameon=False,
                            title=getattr(figure, "note", None), title_fontsize="small")
        if columns == 1 or key.get_window_extent(renderer).width <= 0.98 * figure.bbox.width:
            return
        key.remove()


def finish_figure(figure, axes_list, shared):
    """Adds the legend and, for shared axes, lays the panels out above it."""
    legend(figure, axes_list, shared)
    if not shared:
        return
    bottom = 0
    if figure.legends:
        height = figure.legends[0].get_window_extent(figure.canvas.get_renderer()).height
        bottom = (height + 4) / figure.bbox.height
    figure.tight_layout(rect=(0, bottom, 1, 1))


def write_figure(figure, path):
    """Writes the figure in the format of the path's extension and frees it."""
    import matplotlib.pyplot as plt
    figure.savefig(path, dpi=100)
    plt.close(figure)


def save_figure(figure, axes_list, shared, path):
    """Adds the legend, writes the figure in the format of the path's extension and frees it."""
    finish_figure(figure, axes_list, shared)
    write_figure(figure, path)


def joint_color(i):
    """Colour of joint i, the same in every figure."""
    return "C%d" % (i % 10)


def joint_marker(i):
    """Marker of joint i, so that joints drawn on top of each other stay apart."""
    return "osD^vPX*"[i % 8]


def joint_dashes(i):
    """Line style of joint i in figures where equal values of several joints coincide."""
    return ["-", "--", "-.", ":"][i % 4]


def iteration_axis(run, axes):
    """Integer ticks on the iteration axis and a line where model-based control starts."""
    from matplotlib.ticker import MaxNLocator
    axes.xaxis.set_major_locator(MaxNLocator(integer=True))
    if run.switched():
        axes.axvline((run.switch + 0.5) / run.iteration_steps, color="k", linestyle=":",
                     label="switch to model-based control (after step %d)" % run.switch)


def log_axis(axes):
    """A logarithmic y axis labelled with short plain numbers (0.02, not 2 x 10^-2): at the
    powers of ten; also at 2 and 5 times them when the axis spans less than 30:1, and at
    every whole multiple when it spans less than 3:1."""
    from matplotlib.ticker import FuncFormatter

    def label(y, _):
        if not y > 0:
            return ""
        low, high = axes.get_ylim()
        mantissa = y / 10 ** math.floor(math.log10(y) + 1e-9)
        shown = range(1, 10) if high < 3 * low else (1, 2, 5) if high < 30 * low else (1,)
        return "%g" % y if abs(mantissa - round(mantissa)) < 1e-6 and round(mantissa) in shown \
            else ""

    axes.set_yscale("log")
    axes.yaxis.set_major_formatter(FuncFormatter(label))
    axes.yaxis.set_minor_formatter(FuncFormatter(label))


def positive(values):
    """The values with every non-finite or non-positive entry replaced by NaN (log axes)."""
    return [v if math.isfinite(v) and v > 0 else float("nan") for v in values]


def nmse_figure(run):
    """nMSE of every joint per iteration, log scale: as reported (unanswered samples left
    out), over all test samples (unanswered counted as 0), against the exact model and on
    the held-out path, with the unanswered samples as bars on a second axis of the panels
    where a sample went unanswered; None when there is nothing to draw."""
    rows = [e for e in run.evaluations if e["nmse"]]
    if not rows:
        return None
    joints = range(min(len(rows[0]["nmse"]), run.n))
    paired = [e for e in rows if "nmse_all" in e]
    # the joints with an unanswered sample and their counts per evaluation
    counts = {i: [int(e["unanswered"][i]) for e in paired] for i in joints}
    counts = {i: c for i, c in counts.items() if any(c)}
    figure, axes, shared = joint_axes(run, "nMSE of the inverse model on the test samples",
                                      "iteration", "nMSE (MSE / variance of the targets)",
                                      second_axis=bool(counts))
    x = [e["iteration"] for e in rows]
    for i in joints:
        a = axes[i]
        y = positive([e["nmse"][i] if i < len(e["nmse"]) else float("nan") for e in rows])
        a.plot(x, y, "-", marker=joint_marker(i), color=joint_color(i),
               label=curve_label(i, "reported (answered only)", shared))
        if paired:
            a.plot([e["iteration"] for e in paired],
                   positive([e["nmse_all"][i] for e in paired]), "--", marker="x",
                   color=joint_color(i), label=curve_label(i, "all samples (unanswered = 0)",
                                                           shared))
        # ground truth: the same predictions against the exact model, and the held-out path
        for key, style, marker, what in (("true_nmse", ":", "+", "against the exact model"),
                                         ("path_nmse", "-.", "v", "held-out path")):
            truth = [e for e in rows if i < len(e.get(key, []))]
            if truth:
                a.plot([e["iteration"] for e in truth], positive([e[key][i] for e in truth]),
                       style, marker=marker, color=joint_color(i),
                       label=curve_label(i, what, shared))
        log_axis(a)
    # unanswered samples: bars on a second axis behind the curves, side by side when shared,
    # scaled so that they keep to the lower third of the panel
    from matplotlib.ticker import MaxNLocator
    px = [e["iteration"] for e in paired]
    width = 0.8 / (max(1, len(counts)) if shared else 1)
    for k, (i, c) in enumerate(counts.items()):
        a = axes[i]
        if not getattr(a, "twins", None):
            a.twins = [a.twinx()]
            a.twins[0].set_ylabel("unanswered test samples")
            a.twins[0].yaxis.set_major_locator(MaxNLocator(integer=True))
            a.set_zorder(a.twins[0].get_zorder() + 1)
            a.patch.set_visible(False)
        offset = (k - (len(counts) - 1) / 2) * width if shared else 0
        a.twins[0].bar([m + offset for m in px], c, width=width, color=joint_color(i),
                       alpha=0.3, label=curve_label(i, "unanswered (right axis)", shared))
        a.twins[0].set_ylim(0, max(max(v) for v in (counts.values() if shared else [c])) * 3)
    for a in dict.fromkeys(axes):
        iteration_axis(run, a)
    finish_figure(figure, axes, shared)
    return figure


def tracking_figure(run):
    """RMS tracking error of every joint per iteration, with the switch marked."""
    if not run.tracking:
        return None
    figure, axes, shared = joint_axes(
        run, "RMS tracking error per iteration (position - desired position)", "iteration",
        "RMS tracking error [rad]")
    x = [t["iteration"] for t in run.tracking]
    for i in range(run.n):
        axes[i].plot(x, positive([t["rms"][i] for t in run.tracking]), "-",
                     marker=joint_marker(i), color=joint_color(i), label=curve_label(i, "", shared))
    for a in dict.fromkeys(axes):
        a.plot(x, positive([t["rms_all"] for t in run.tracking]), "s--", color="0.4",
               label="all joints")
        log_axis(a)
        iteration_axis(run, a)
    finish_figure(figure, axes, shared)
    return figure


def window_figure(run, window, title, ylabel, solid, dashed, apart=False):
    """Two movement-data groups of every joint over a window of steps, one solid, one dashed.

    solid and dashed are (group, legend word) pairs; a curve that is 0 throughout the window
    is left out and named in a note. Where the joints share axes and apart is set, each
    group has a panel of its own with its own scale (feedback torques of a few N m beside
    model torques of tens). None when there is no window or nothing to draw."""
    import numpy as np
    if window is None:
        return None
    first_step, last_step = window
    rows = run.movement[first_step + 1:last_step + 2]
    t = (np.arange(first_step, last_step + 1) + 1) * run.step  # time after each step
    groups = ((solid, "-"), (dashed, "--"))
    drawn = [(name, word, style, i) for (name, word), style in groups for i in range(run.n)
             if np.any(run.column(rows, name, i))]
    if not drawn:
        return None
    zero = {}
    for (name, word), style in groups:
        for i in range(run.n):
            if (name, word, style, i) not in drawn:
                zero.setdefault(word, []).append(i)
    words = list(dict.fromkeys(word for _, word, _, _ in drawn))
    by_group = run.n <= OVERLAID_JOINTS and apart and len(words) > 1
    if by_group:
        figure, panels = group_panels(title, words, "time [s]", ylabel)
        axes = {word: [p] * run.n for word, p in zip(words, panels)}
        shared = True
    else:
        figure, joint_list, shared = joint_axes(run, title, "time [s]", ylabel)
        axes = {word: joint_list for word in words}
        panels = joint_list
    for name, word, style, i in drawn:
        label = curve_label(i, "" if by_group else word, shared)
        axes[word][i].plot(t, run.column(rows, name, i), style, color=joint_color(i),
                           label=label)
    if zero:
        notes = ["%s of joint%s %s" % (word, "s" if len(js) > 1 else "",
                                       ", ".join(str(j) for j in js))
                 for word, js in zero.items()]
        note = "0 throughout, not drawn: " + "; ".join(notes)
        if shared:  # over the legend's keys
            figure.note = note
        else:  # beside the legend under the title, clear of the panels' axis labels
            figure.text(0.01, figure.legend_top, note, fontsize="small", va="top")
    finish_figure(figure, panels, shared)
    return figure


def group_panels(title, words, xlabel, ylabel):
    """A figure of one panel per group of curves, stacked over a shared time axis, each
    titled and labelled with its group's word; returns the figure and the panels."""
    import matplotlib.pyplot as plt
    figure, panels = plt.subplots(len(words), 1, sharex=True, squeeze=False,
                                  figsize=(10, 1.3 + 2.6 * len(words)))
    panels = list(panels.flat)
    figure.suptitle(title)
    for word, axes in zip(words, panels):
        axes.set_title("%s torque" % word if "torque" in ylabel else word, fontsize="medium")
        axes.set_ylabel(ylabel)
        axes.grid(True, alpha=0.3)
    panels[-1].set_xlabel(xlabel)
    return figure, panels


def positions_figure(run, window, label):
    """Desired and measured position of every joint over a window of steps."""
    return window_figure(run, window, "Desired and measured joint positions, " + label,
                         "joint position [rad]", ("position", "measured"),
                         ("desiredPosition", "desired"))


def torques_figure(run, window, label):
    """Feedback and model torque of every joint over a window of steps, each on its own
    scale where the joints share axes."""
    return window_figure(run, window, "Feedback and model torques, " + label, "torque [N m]",
                         ("feedbackTorque", "feedback"), ("modelTorque", "model"), apart=True)


def sample_title(e, i):
    """Panel title of joint i over the test samples of evaluation e."""
    return "joint %d: nMSE %.3g reported, %.3g over all %d samples; %d unanswered" % (
        i, e["nmse"][i] if i < len(e["nmse"]) else float("nan"), e["nmse_all"][i],
        len(e["steps"]), e["unanswered"][i])


def predictions_figure(run):
    """Measured (target) and predicted torque of every joint over the test samples of the
    last evaluation, one panel per joint, unanswered samples marked."""
    import numpy as np
    e = run.last_samples()
    if e is None:
        return None
    figure, panels = panel_figure(
        "Measured and predicted torque on the test samples of iteration %d" % e["iteration"],
        run.n, "time [s]", "torque [N m]", columns=1, panel_size=(10, 2.0))
    t = (np.array(e["steps"]) + 1) * run.step  # time after each sample's step
    for i, a in enumerate(panels):
        a.set_title(sample_title(e, i), fontsize="medium")
        a.plot(t, e["targets"][:, i], "-", color="0.2", linewidth=1, label="measured")
        a.plot(t, e["predictions"][:, i], "--", color=joint_color(i), linewidth=1,
               label="predicted")
        missing = e["predictions"][:, i] == 0
        if np.any(missing):
            a.plot(t[missing], e["predictions"][missing, i], "x", color="red", markersize=4,
                   label="unanswered (prediction 0)")
    finish_figure(figure, panels, False)
    return figure


def prediction_scatter_figure(run):
    """Predicted against measured torque of every joint over the test samples of the last
    evaluation, one panel per joint with the identity line, unanswered samples marked."""
    import numpy as np
    e = run.last_samples()
    if e is None:
        return None
    figure, panels = panel_figure(
        "Predicted against measured torque on the test samples of iteration %d" % e["iteration"],
        run.n, "measured torque [N m]", "predicted torque [N m]", columns=min(run.n, 4),
        panel_size=(3.2, 3.2), sharex=False, title_lines=3)
    for i, a in enumerate(panels):
        a.set_title(sample_title(e, i).replace(": ", ":\n", 1).replace("; ", "\n"),
                    fontsize="small")
        T, P = e["targets"][:, i], e["predictions"][:, i]
        missing = P == 0
        a.plot(T[~missing], P[~missing], ".", color=joint_color(i), markersize=3, alpha=0.5,
               label="answered")
        if np.any(missing):
            a.plot(T[missing], P[missing], "x", color="red", markersize=4,
                   label="unanswered (prediction 0)")
        low, high = min(T.min(), P.min()), max(T.max(), P.max())
        margin = 0.05 * (high - low) or 1
        a.plot([low - margin, high + margin], [low - margin, high + margin], "k--",
               linewidth=0.8, label="predicted = measured")
        a.set_xlim(low - margin, high + margin)
        a.set_ylim(low - margin, high + margin)
        a.set_aspect("equal")
    finish_figure(figure, panels, False)
    return figure


def receptive_fields_figure(run):
    """Receptive-field count of every output per iteration; curves that share axes are set
    apart by small offsets along the iteration axis, markers and line styles, so equal
    counts stay visible."""
    rows = [e for e in run.evaluations if e["rfs"]]
    if not rows:
        return None
    outputs = sorted(set(k for e in rows for k in e["rfs"]))
    figure, axes, shared = joint_axes(run, "Receptive fields of the inverse model", "iteration",
                                      "receptive fields")
    if len(axes) < len(outputs):  # more outputs reported than joints recorded
        axes += [axes[-1]] * (len(outputs) - len(axes))
    x = [e["iteration"] for e in rows]
    for k, i in enumerate(outputs):
        y = [e["rfs"].get(i, float("nan")) for e in rows]
        offset = (k - (len(outputs) - 1) / 2) * 0.06 if shared else 0
        axes[k].plot([m + offset for m in x], y, linestyle=joint_dashes(i),
                     marker=joint_marker(i), color=joint_color(i), markerfacecolor="none",
                     label="output %d (joint %d torque)" % (i, i) if shared
                     else "receptive fields of this joint's output")
    from matplotlib.ticker import MaxNLocator
    for a in dict.fromkeys(axes):
        a.yaxis.set_major_locator(MaxNLocator(integer=True))
        a.set_ylim(bottom=0)
        iteration_axis(run, a)
    finish_figure(figure, axes, shared)
    return figure


def use_files_backend():
    """Matplotlib without a display, SVG text kept as text."""
    import matplotlib
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.fonttype"] = "none"  # SVG text stays text


def run_figures(run):
    """The makers of every figure of one run by name: each returns the drawn figure, or None
    when the data does not allow it."""
    feedback, feedback_label = run.feedback_window()
    last, last_label = run.last_window()
    return {
        "nmse": lambda: nmse_figure(run),
        "tracking_rms": lambda: tracking_figure(run),
        "positions_feedback": lambda: positions_figure(run, feedback, feedback_label),
        "positions_last": lambda: positions_figure(run, last, last_label),
        "torques_feedback": lambda: torques_figure(run, feedback, feedback_label),
        "torques_last": lambda: torques_figure(run, last, last_label),
        "predictions_last": lambda: predictions_figure(run),
        "predictions_scatter": lambda: prediction_scatter_figure(run),
        "receptive_fields": lambda: receptive_fields_figure(run),
    }


def write_figures(run, plotdir, extension="png"):
    """Writes every figure the data allows in the given format; returns the file names
    written and removes every other figure file, so plotdir holds this call's figures."""
    use_files_backend()
    os.makedirs(plotdir, exist_ok=True)
    makers = run_figures(run)
    written = []
    for name, _ in FIGURES:
        figure = makers[name]()
        if figure is not None:
            write_figure(figure, os.path.join(plotdir, name + "." + extension))
            written.append(name + "." + extension)
        for other in FORMATS:
            stale = os.path.join(plotdir, name + "." + other)
            if os.path.exists(stale) and name + "." + other not in written:
                os.remove(stale)
    return written


# ----------------------------------------------------------------------------
# Runs over each other: the nMSE and the tracking error of several run folders (for example
# one per learner) over each other in compare_nmse and compare_tracking, and, when the runs
# scored a held-out path, one figure per joint (compare_joint_I) with the held-out path nMSE
# of every learned model and of the rigid-body prior, and every run's tracking error:
# learner, prior, prior + learner and exact model side by side.

def run_label(run, other):
    """A run's name beside another: its model, or its folder's name when both share one."""
    if model_label(run) != model_label(other):
        return model_label(run)
    return os.path.basename(os.path.normpath(run.rundir))


def run_labels(runs):
    """Names of the runs: each one's model, with its folder where models repeat."""
    models = [model_label(r) for r in runs]
    if len(runs) == 2:
        return [run_label(runs[0], runs[1]), run_label(runs[1], runs[0])]
    return [m if models.count(m) == 1 else "%s (%s)" % (m, os.path.basename(os.path.normpath(r.rundir)))
            for m, r in zip(models, runs)]


def plot_joint_comparison(runs, labels, i, path):
    """Joint i of every run: the held-out path nMSE per iteration of the runs whose
    controllers use their learned model, and of the prior alone (from the first run that has
    it), beside every run's RMS tracking error; False when no run scored the path."""
    learned = [(r, l) for r, l in zip(runs, labels)
               if r.settings.get("control_model", "learned") == "learned"
               and any(len(e["path_nmse"]) > i for e in r.evaluations)]
    prior = next((r for r in runs if any(len(e["prior_path_nmse"]) > i for e in r.evaluations)), None)
    if not learned and prior is None:
        return False
    figure, axes = panel_figure("Joint %d: learner, prior, prior + learner and exact model" % i, 2,
                                "iteration", "", columns=2, panel_size=(5.6, 3.2), sharex=False)
    axes[0].set_title("nMSE on the held-out path (the exact model: 0)", fontsize="medium")
    axes[0].set_ylabel("nMSE against the exact model")
    for k, (run, label) in enumerate(learned):
        rows = [e for e in run.evaluations if len(e["path_nmse"]) > i]
        axes[0].plot([e["iteration"] for e in rows], positive([e["path_nmse"][i] for e in rows]),
                     "-", marker=joint_marker(k), color=joint_color(k), label=label)
    if prior is not None:
        rows = [e for e in prior.evaluations if len(e["prior_path_nmse"]) > i]
        axes[0].plot([e["iteration"] for e in rows], positive([e["prior_path_nmse"][i] for e in rows]),
                     "k--", marker="x", label="prior alone")
    axes[1].set_title("RMS tracking error", fontsize="medium")
    axes[1].set_ylabel("RMS tracking error [rad]")
    for k, (run, label) in enumerate(zip(runs, labels)):
        rows = [t for t in run.tracking if len(t["rms"]) > i]
        axes[1].plot([t["iteration"] for t in rows], positive([t["rms"][i] for t in rows]), "-",
                     marker=joint_marker(k), color=joint_color(k), label=label)
    for a in axes[:2]:
        log_axis(a)
        iteration_axis(runs[0], a)
        a.legend(fontsize="small")
    figure.savefig(path)
    import matplotlib.pyplot as plt
    plt.close(figure)
    return True


def plot_comparison(runs, labels, plotdir):
    """nMSE per joint and RMS tracking error of all joints of the runs, one line style each,
    then one figure per joint when the runs scored a held-out path; returns the names of the
    figures written."""
    written = []
    styles = ["o-", "s--", "^-.", "v:", "D-", "x--"]
    if any(e["nmse"] for r in runs for e in r.evaluations):
        figure, axes = new_figure("nMSE of the inverse model on the test samples",
                                  "iteration", "nMSE (MSE / variance of the targets)")
        for k, (run, label) in enumerate(zip(runs, labels)):
            rows = [e for e in run.evaluations if e["nmse"]]
            for i in range(len(rows[0]["nmse"]) if rows else 0):
                axes.plot([e["iteration"] for e in rows],
                          positive([e["nmse"][i] if i < len(e["nmse"]) else float("nan")
                                    for e in rows]),
                          styles[k % len(styles)], color=joint_color(i),
                          label="%s, joint %d" % (label, i))
        axes.set_yscale("log")
        iteration_axis(runs[0], axes)
        save_figure(figure, [axes], True, os.path.join(plotdir, "compare_nmse.png"))
        written.append("compare_nmse.png")
    if any(r.tracking for r in runs):
        figure, axes = new_figure("RMS tracking error of all joints per iteration",
                                  "iteration", "RMS tracking error [rad]")
        for k, (run, label) in enumerate(zip(runs, labels)):
            axes.plot([t["iteration"] for t in run.tracking],
                      positive([t["rms_all"] for t in run.tracking]), styles[k % len(styles)],
                      color="0.3" if len(runs) == 2 else joint_color(k), label=label)
        axes.set_yscale("log")
        iteration_axis(runs[0], axes)
        save_figure(figure, [axes], True, os.path.join(plotdir, "compare_tracking.png"))
        written.append("compare_tracking.png")
    for i in range(max(r.n for r in runs)):
        name = "compare_joint_%d.png" % i
        if plot_joint_comparison(runs, labels, i, os.path.join(plotdir, name)):
            written.append(name)
    return written

