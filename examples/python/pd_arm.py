#!/usr/bin/python3
"""A PD controller of its own on the simulated arm3 robot: every joint tracks a
sine wave, the torques are computed in Python and applied step by step.

    PYTHONPATH=build/python examples/python/pd_arm.py [ROBOT_FILE] [SECONDS]

ROBOT_FILE defaults to examples/arm3/arm3 and SECONDS to 10. Prints the RMS
tracking error per joint over the second half of the motion."""

import math
import os
import sys

import numpy as np

import invdyn

HERE = os.path.dirname(os.path.abspath(__file__))
DT = 0.01
# The torque is held over a whole step, so the damping must stay small against the
# links' inertia (KD dt of the order of the inertia makes the loop oscillate).
KP = np.array([100.0, 800.0, 200.0])    # N m / rad
KD = np.array([5.0, 30.0, 10.0])        # N m s / rad
AMPLITUDE = np.array([0.8, 0.4, 0.5])   # rad
PERIOD = np.array([4.0, 5.0, 3.0])      # s


def desired(t):
    """Desired joint positions and velocities at time t."""
    w = 2 * math.pi / PERIOD
    return AMPLITUDE * np.sin(w * t), AMPLITUDE * w * np.cos(w * t)


def main(robot, seconds):
    arm = invdyn.Arm(robot)
    assert arm.n == 3, "the gains are those of a three-joint arm"
    steps = int(round(seconds / DT))
    errors = []
    for _ in range(steps):
        q_d, qd_d = desired(arm.time)
        u = KP * (q_d - arm.position) + KD * (qd_d - arm.velocity)
        arm.step(u, DT)
        errors.append(desired(arm.time)[0] - arm.position)
    late = np.array(errors[steps // 2:])
    rms = np.sqrt(np.mean(late ** 2, axis=0))
    print("%d steps of %g s; RMS tracking error per joint (rad): %s"
          % (steps, DT, " ".join("%.4f" % e for e in rms)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "arm3", "arm3"),
         float(sys.argv[2]) if len(sys.argv) > 2 else 10.0)
