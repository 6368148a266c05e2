"""The exact model through invdyn.Arm: inverse dynamics, mass matrix, gravity, state."""

import math
import os

import numpy as np
import pytest

import invdyn
from conftest import SOURCE_DIR

# Two sphere bobs on hinges about x: 0.5 m below the welded base, then 0.4 m below the first.
DOUBLE_PENDULUM = """<DCGraph>
B base <t(0 0 2)> m(1) s(0.1 0.1 0.1 0) o(0) fix ;
B bob1 <> m(2000) s(0 0 0 0.05) o(1) ;
B bob2 <> m(2000) s(0 0 0 0.04) o(1) ;
J base-bob1 <||t(0 0 -0.5)> p(-2 1) ;
J bob1-bob2 <||t(0 0 -0.4)> ;
</DCGraph>
"""


def closed_form(q, qd, qdd):
    """The double pendulum's torques in relative joint angles (point masses with sphere inertia)."""
    l1, l2, r1, r2, density, g = 0.5, 0.4, 0.05, 0.04, 2000.0, 9.81
    m1, m2 = density * 4 / 3 * math.pi * r1 ** 3, density * 4 / 3 * math.pi * r2 ** 3
    i1, i2 = 0.4 * m1 * r1 * r1, 0.4 * m2 * r2 * r2
    c2, h = math.cos(q[1]), m2 * l1 * l2 * math.sin(q[1])
    m11 = i1 + i2 + m1 * l1 ** 2 + m2 * (l1 ** 2 + l2 ** 2 + 2 * l1 * l2 * c2)
    m12, m22 = i2 + m2 * (l2 ** 2 + l1 * l2 * c2), i2 + m2 * l2 ** 2
    s12 = math.sin(q[0] + q[1])
    return np.array([
        m11 * qdd[0] + m12 * qdd[1] - h * (2 * qd[0] * qd[1] + qd[1] ** 2)
        + (m1 + m2) * g * l1 * math.sin(q[0]) + m2 * g * l2 * s12,
        m12 * qdd[0] + m22 * qdd[1] + h * qd[0] ** 2 + m2 * g * l2 * s12])


@pytest.fixture
def pendulum(folder):
    path = os.path.join(folder, "double_pendulum")
    with open(path, "w") as f:
        f.write(DOUBLE_PENDULUM)
    return invdyn.Arm(path)


def test_inverse_dynamics_is_the_closed_form(pendulum):
    rng = np.random.default_rng(3)
    states = rng.uniform(-2, 2, size=(50, 6))
    tau = pendulum.inverse_dynamics(states[:, 0:2], states[:, 2:4], states[:, 4:6])
    assert tau.shape == (50, 2)
    for s, t in zip(states, tau):
        expected = closed_form(s[0:2], s[2:4], s[4:6])
        np.testing.assert_allclose(t, expected, rtol=1e-9, atol=1e-12)
    # one state gives one row of torques
    one = pendulum.inverse_dynamics(states[0, 0:2], states[0, 2:4], states[0, 4:6])
    np.testing.assert_array_equal(one, tau[0])


def test_mass_matrix_and_gravity(pendulum):
    q = np.array([0.4, -1.1])
    zero = np.zeros(2)
    g = closed_form(q, zero, zero)
    np.testing.assert_allclose(pendulum.gravity(q), g, rtol=1e-9)
    M = pendulum.mass_matrix(q)
    for k in range(2):
        column = closed_form(q, zero, np.eye(2)[k]) - g
        np.testing.assert_allclose(M[:, k], column, rtol=1e-9)
    np.testing.assert_allclose(M, M.T, rtol=1e-12)


def test_set_state_reads_back_and_moves_on_from_there(pendulum):
    q, qd = np.array([0.7, -0.3]), np.array([1.5, -2.0])
    pendulum.set_state(q, qd)
    np.testing.assert_allclose(pendulum.position, q, atol=1e-9)
    np.testing.assert_allclose(pendulum.velocity, qd, atol=1e-9)
    # one step from there with the exact torque for zero acceleration keeps the velocity
    torque = pendulum.inverse_dynamics(q, qd, np.zeros(2))
    pendulum.step(torque, 0.001)
    np.testing.assert_allclose(pendulum.velocity, qd, atol=2e-3)


def test_joint_names_and_limits(pendulum):
    assert pendulum.joint_names == ["base-bob1", "bob1-bob2"]
    limits = pendulum.limits
    np.testing.assert_array_equal(limits[0], [-1, 2])  # p(-2 1) stops the engine angle, -q
    assert limits[1, 0] == -math.inf and limits[1, 1] == math.inf


def test_wrong_shapes_and_values_are_value_errors(pendulum):
    with pytest.raises(ValueError, match="2 values per row"):
        pendulum.inverse_dynamics([0, 0, 0], [0, 0], [0, 0])
    with pytest.raises(ValueError, match="finite"):
        pendulum.inverse_dynamics([math.nan, 0], [0, 0], [0, 0])
    with pytest.raises(ValueError, match="as many rows"):
        pendulum.inverse_dynamics(np.zeros((3, 2)), np.zeros((2, 2)), np.zeros((3, 2)))


def test_the_example_arms_have_exact_models():
    for name, n in [("arm3", 3), ("arm7", 7)]:
        arm = invdyn.Arm(os.path.join(SOURCE_DIR, "examples", name, name))
        assert arm.n == n
        M = arm.mass_matrix(np.zeros(n))
        assert np.all(np.linalg.eigvalsh(M) > 0)
