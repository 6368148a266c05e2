"""invdyn.Arm: the simulated robot stepped from Python."""

import math
import os

import numpy as np
import pytest

import invdyn
from conftest import SOURCE_DIR

# A sphere bob of radius 0.05 and density 2000 on a 0.5 m rod from a welded base.
PENDULUM = """<DCGraph>
B base <t(0 0 1)> m(1) s(0.1 0.1 0.1 0) o(0) fix ;
B bob <> m(2000) s(0 0 0 0.05) o(1) ;
J base-bob <||t(0 0 -0.5)> ;
</DCGraph>
"""


@pytest.fixture
def pendulum(folder):
    path = os.path.join(folder, "pendulum")
    with open(path, "w") as f:
        f.write(PENDULUM)
    return invdyn.Arm(path)


def test_pendulum_follows_its_inverse_dynamics(pendulum):
    # u = (I + m l^2) qdd + m g l sin q, qdd by finite differences of the read velocities
    l, r, density, dt, g = 0.5, 0.05, 2000.0, 0.01, 9.81
    m = density * 4.0 / 3.0 * math.pi * r ** 3
    inertia = 0.4 * m * r * r
    assert pendulum.n == 1
    squared_error = squared_torque = 0.0
    for k in range(400):
        desired = 0.8 * math.sin(2 * math.pi * 0.5 * k * dt)
        q0, qd0 = pendulum.position[0], pendulum.velocity[0]
        torque = 40 * (desired - q0) - 2 * qd0
        pendulum.step([torque], dt)
        qdd = (pendulum.velocity[0] - qd0) / dt
        predicted = (inertia + m * l * l) * qdd + m * g * l * math.sin(q0)
        squared_error += (torque - predicted) ** 2
        squared_torque += torque ** 2
    assert math.sqrt(squared_error / squared_torque) < 0.005
    assert math.sqrt(squared_torque / 400) > 1.0  # the law did drive the pendulum
    assert pendulum.time == pytest.approx(4.0)


def test_reset_starts_the_same_motion_again():
    arm = invdyn.Arm(os.path.join(SOURCE_DIR, "examples", "arm3", "arm3"))
    assert arm.n == 3
    np.testing.assert_array_equal(arm.position, np.zeros(3))

    def motion():
        # torques of a PD law towards a fixed pose, 200 steps
        path = []
        for _ in range(200):
            arm.step(20 * (np.array([0.5, 0.3, -0.4]) - arm.position) - 2 * arm.velocity, 0.01)
            path.append(arm.position)
        return np.array(path)

    first = motion()
    assert np.abs(first[-1]).max() > 0.1  # it moved
    arm.reset()
    assert arm.time == 0
    np.testing.assert_array_equal(arm.position, np.zeros(3))
    np.testing.assert_array_equal(arm.velocity, np.zeros(3))
    np.testing.assert_array_equal(motion(), first)


def test_bad_steps_and_files_raise(pendulum, folder):
    for torques, dt in [([1.0, 2.0], 0.01), ([[1.0]], 0.01), ([1.0], 0.0), ([1.0], -0.01),
                        ([float("nan")], 0.01)]:
        with pytest.raises(ValueError):
            pendulum.step(torques, dt)
    missing = os.path.join(folder, "no_robot")
    with pytest.raises(invdyn.Halt, match="^could not open file `%s' for input$" % missing):
        invdyn.Arm(missing)
    assert pendulum.time == 0


def test_mesh_robot_finds_its_obj_files_beside_it(folder, monkeypatch):
    # the OBJ files of mesh bodies are named relative to the robot file's folder
    monkeypatch.chdir(folder)
    arm = invdyn.Arm(os.path.join(SOURCE_DIR, "examples", "mesh", "mesharm"))
    assert arm.n == 3
    for _ in range(50):
        arm.step(np.zeros(3), 0.01)
    assert np.abs(arm.position).max() > 1e-3  # gravity moves the unpowered arm
    assert os.getcwd() == folder


# The pendulum as URDF: a hinge about y at height 1 carrying 2 kg at 0.5 m, whose inertial frame
# is turned a quarter turn about z, so that the file's ixx (0.3) is its inertia about y.
URDF_PENDULUM = """<?xml version="1.0"?>
<robot name="pendulum"><link name="world"/>
<link name="arm"><inertial><origin xyz="0 0 -0.5" rpy="0 0 1.5707963267948966"/><mass value="2"/>
<inertia ixx="0.3" iyy="0.02" izz="0.05" ixy="0" ixz="0" iyz="0"/></inertial></link>
<joint name="pivot" type="continuous"><parent link="world"/><child link="arm"/>
<origin xyz="0 0 1"/><axis xyz="0 1 0"/></joint>
</robot>
"""


def test_urdf_pendulum_follows_its_inverse_dynamics(folder):
    path = os.path.join(folder, "pendulum.urdf")
    with open(path, "w") as f:
        f.write(URDF_PENDULUM)
    arm = invdyn.Arm(path)
    assert arm.n == 1
    dt, g, m, l, inertia = 0.01, 9.81, 2.0, 0.5, 0.3
    squared_error = squared_torque = 0.0
    for k in range(400):
        q0, qd0 = arm.position[0], arm.velocity[0]
        torque = 40 * (0.8 * math.sin(math.pi * k * dt) - q0) - 2 * qd0
        arm.step([torque], dt)
        qdd = (arm.velocity[0] - qd0) / dt
        squared_error += (torque - ((inertia + m * l * l) * qdd + m * g * l * math.sin(q0))) ** 2
        squared_torque += torque ** 2
    assert math.sqrt(squared_error / squared_torque) < 0.005
    assert math.sqrt(squared_torque / 400) > 1.0


def test_the_wam_example_loads_with_its_meshes():
    arm = invdyn.Arm(os.path.join(SOURCE_DIR, "examples", "wam", "wam.urdf"))
    assert arm.n == 7
    np.testing.assert_array_equal(arm.position, np.zeros(7))
    for _ in range(10):
        arm.step(np.zeros(7), 0.01)
    assert np.all(np.isfinite(arm.position)) and np.any(arm.position != 0)  # it moves under gravity
