#!/usr/bin/python3
"""Trains an LWPR model on the training samples of a finished run, predicts the
run's test rows and plots predicted against measured torque per joint.

    PYTHONPATH=build/python examples/python/learn_run.py RUN_FOLDER [FIGURE.png]

RUN_FOLDER holds the data files of a run of the program (train_inputs,
train_targets, test_inputs, test_targets); the figure goes to FIGURE.png
(default: learned_torques.png in RUN_FOLDER). The model uses the run's own input
divisors (2, 10, 10 per joint) and an initial metric of 100 per joint."""

import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import invdyn  # noqa: E402


def main(folder, figure):
    def rows(name):
        return np.loadtxt(os.path.join(folder, name), ndmin=2)

    # learn the training rows in the order the run produced them
    X, Y = rows("train_inputs"), rows("train_targets")
    n = Y.shape[1]
    model = invdyn.Lwpr(verbosity=0, initD=np.full((n, 1, 1), 100.0), norm=[2.0, 10.0, 10.0] * n)
    model.learn(X, Y)

    # predict the test rows; nMSE per joint as the run reports it: a prediction of exactly
    # 0 is no answer and is left out of the error, the variance is over all rows
    T, measured = rows("test_inputs"), rows("test_targets")
    predicted = model.predict(T)
    answered = predicted != 0
    squared = np.where(answered, (predicted - measured) ** 2, 0)
    nmse = squared.sum(axis=0) / answered.sum(axis=0) / np.var(measured, axis=0)
    print("%d training rows, %d test rows; receptive fields per joint %s" %
          (len(X), len(T), model.receptive_fields))
    print("nMSE per joint: " + " ".join("%.4f" % e for e in nmse))
    print("no response per joint: " + " ".join("%d" % k for k in (~answered).sum(axis=0)))

    # predicted against measured torque, one panel per joint
    fig, axes = plt.subplots(1, n, figsize=(4 * n, 4))
    for j, ax in enumerate(np.atleast_1d(axes)):
        a = answered[:, j]
        ax.plot(measured[a, j], predicted[a, j], ".", markersize=2)
        low, high = measured[:, j].min(), measured[:, j].max()
        ax.plot([low, high], [low, high], "k-", linewidth=0.8)
        ax.set_title("joint %d: nMSE %.4f" % (j, nmse[j]))
        ax.set_xlabel("measured torque [Nm]")
        ax.set_ylabel("predicted torque [Nm]")
    fig.tight_layout()
    fig.savefig(figure, dpi=100)
    print("figure: " + figure)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2] if len(sys.argv) == 3 else
         os.path.join(sys.argv[1], "learned_torques.png"))
