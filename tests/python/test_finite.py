"""Values the physics engine cannot take: Arm.step and run raise ValueError or invdyn.Halt
and the interpreter lives on. Each call runs in an interpreter of its own first, so that an
abort inside the engine shows as a failed test instead of ending pytest."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import invdyn
from conftest import SOURCE_DIR

ARM3 = os.path.join(SOURCE_DIR, "examples", "arm3", "arm3")


def in_own_interpreter(code, cwd):
    """Runs code in a fresh interpreter with this one's module path; asserts that it ended
    normally (no abort) and returns its standard output."""
    p = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], cwd=cwd, capture_output=True,
                       text=True, timeout=120, env=dict(os.environ))
    assert p.returncode == 0, "status %d\n%s" % (p.returncode, p.stderr)
    return p.stdout


def test_arm_refuses_torques_and_steps_the_engine_cannot_take(folder):
    # the arm is used afterwards: nothing was handed to the engine
    out = in_own_interpreter("""
        import invdyn
        arm = invdyn.Arm(%r)
        for torques, dt in [([1e150, 0, 0], 0.01), ([0, -1.0001e12, 0], 0.01),
                            ([0, 0, 0], 1e6), ([0, 0, 0], 1e-9)]:
            try:
                arm.step(torques, dt)
                print("stepped")
            except ValueError as e:
                print("ValueError:", e)
        arm.step([1.0, 0, 0], 0.01)
        print("time", arm.time)
        """ % ARM3, folder)
    assert out.splitlines() == [
        "ValueError: torque 1e+150 of joint 0 is beyond the bound 1e+12 N·m that the physics "
        "engine can take",
        "ValueError: torque -1.0001e+12 of joint 1 is beyond the bound 1e+12 N·m that the "
        "physics engine can take",
        "ValueError: dt must lie between 1e-06 and 1 (seconds)",
        "ValueError: dt must lie between 1e-06 and 1 (seconds)",
        "time 0.01"]


def test_arm_that_blows_up_raises_halt_and_resets(folder):
    # (a held torque of 1e11 never aborted the engine in one step: this runs here)
    arm = invdyn.Arm(ARM3)
    with pytest.raises(invdyn.Halt, match="^the physics engine's state after step 1 has blown "
                                          "up: body `link1' angular velocity .* lies beyond the "
                                          "bound 1e\\+06 rad/s"):
        arm.step([1e11, 0, 0], 0.01)
    arm.reset()
    arm.step([1.0, 0, 0], 0.01)
    assert abs(arm.position[0]) < 0.01 and arm.time == 0.01


def test_robot_file_beyond_the_bounds_raises_halt(folder):
    with open(ARM3) as f:
        text = f.read().replace("B base <t(0 0 0.25)>", "B base <t(1e155 0 0)>")
    path = os.path.join(folder, "far")
    with open(path, "w") as f:
        f.write(text)
    out = in_own_interpreter("""
        import invdyn
        try:
            invdyn.Arm(%r)
        except invdyn.Halt as e:
            print("Halt:", e)
        """ % path, folder)
    assert out == ("Halt: body `base': frame translation (1e+155 0 0) lies beyond the bound "
                   "1e+06 m that the physics engine can take\n")


def test_run_with_absurd_gains_raises_halt(folder):
    run_folder = os.path.join(folder, "run")
    shutil.copytree(os.path.dirname(ARM3), run_folder)
    out = in_own_interpreter("""
        import invdyn
        try:
            invdyn.run(%r, simulation_length=300, verbosity=0, gains_p=[1e150, 300, 80])
        except invdyn.Halt as e:
            print("Halt:", e)
        print("alive")
        """ % run_folder, folder)
    assert out.splitlines()[-2:] == [
        "Halt: torque of joint 0 at step 2 is 7.53974e+147 (feedback 7.53974e+147, model 0): "
        "beyond the bound 1e+12 N·m that the physics engine can take", "alive"]
