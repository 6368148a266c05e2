"""The rigid-body prior from Python: Arm.prior's model, the same prior in invdyn.run, and
the settings a caller can get wrong."""

import os
import shutil

import numpy as np
import pytest

import invdyn
from conftest import SOURCE_DIR


@pytest.fixture
def arm3():
    return invdyn.Arm(os.path.join(SOURCE_DIR, "examples", "arm3", "arm3"))


def states(n, count, seed=4):
    rng = np.random.default_rng(seed)
    return rng.uniform(-1.5, 1.5, size=(count, n)), rng.uniform(-2, 2, size=(count, n)), \
        rng.uniform(-5, 5, size=(count, n))


def test_prior_of_a_heavier_robot_and_of_one_heavier_link(arm3):
    q, qd, qdd = states(arm3.n, 20)
    exact = arm3.inverse_dynamics(q, qd, qdd)
    # every link 1.2 times heavier: every torque 1.2 times the exact one (the model is linear
    # in the inertial parameters)
    np.testing.assert_allclose(arm3.prior(mass_scale=1.2).inverse_dynamics(q, qd, qdd), 1.2 * exact,
                               rtol=1e-9, atol=1e-12)
    # the torques are linear in the last link's mass scale s: tau(3) = tau(1) + 2 (tau(2) - tau(1))
    two = arm3.prior(mass_scale=[1, 1, 2]).inverse_dynamics(q, qd, qdd)
    three = arm3.prior(mass_scale=[1, 1, 3]).inverse_dynamics(q, qd, qdd)
    np.testing.assert_allclose(three, exact + 2 * (two - exact), rtol=1e-9, atol=1e-9)
    assert np.max(np.abs(two - exact)) > 1e-3  # the last link does load every joint
    # the defaults are the exact model; one state gives one row
    np.testing.assert_allclose(arm3.prior().inverse_dynamics(q[0], qd[0], qdd[0]), exact[0], rtol=1e-12)


def test_drawn_errors_are_reproducible(arm3):
    q, qd, qdd = states(arm3.n, 5)
    a = arm3.prior(parameter_error=0.2, seed=7).inverse_dynamics(q, qd, qdd)
    b = arm3.prior(parameter_error=0.2, seed=7).inverse_dynamics(q, qd, qdd)
    c = arm3.prior(parameter_error=0.2, seed=8).inverse_dynamics(q, qd, qdd)
    exact = arm3.inverse_dynamics(q, qd, qdd)
    np.testing.assert_array_equal(a, b)
    assert np.max(np.abs(a - c)) > 1e-3
    # off by a share of the torque of the order of the error, not more
    relative = np.linalg.norm(a - exact) / np.linalg.norm(exact)
    assert 0.01 < relative < 0.4


def test_run_uses_the_prior_that_arm_prior_gives(tmp_path, arm3):
    folder = str(tmp_path / "run")
    shutil.copytree(os.path.join(SOURCE_DIR, "examples", "arm3"), folder)
    result = invdyn.run(folder, simulation_length=4000, iteration_length=20, switch_to_model_based=2000,
                        verbosity=0, model_ramp_steps=0, model_torque_filter=0, control_model="prior",
                        prior_mass_scale=[1.2], prior_com_shift=[0.01])
    assert result.status == 0
    n = arm3.n
    prior = arm3.prior(mass_scale=1.2, com_shift=0.01)
    # line j + 1 of movement_data is step j: the model torque at the previous desired state
    # and the desired acceleration
    for j in (2001, 3000, 3999):
        line = result.movement_data[j + 1]
        group = lambda k: line[k * n:(k + 1) * n]
        np.testing.assert_allclose(group(9), prior.inverse_dynamics(group(2), group(3), group(12)),
                                   rtol=1e-4, atol=1e-4)
    # the prior's own figures in the result: the files and the report blocks
    assert result.test_prior_path_nmse.shape == (2, n)
    np.testing.assert_array_equal(result.reports[-1]["prior_path_nmse"], result.test_prior_path_nmse[-1])


@pytest.mark.parametrize("settings, message", [
    (dict(mass_scale=[1, 2]), "mass_scale must be one number or one per link \\(3\\)"),
    (dict(com_shift=[0, 0, 0, 0]), "com_shift must be one number or one per link \\(3\\)"),
    (dict(mass_scale=0), "mass_scale must be positive"),
    (dict(parameter_error=1.0), r"parameter_error must lie in \[0, 1\)"),
    (dict(seed=-1), "seed must not be negative"),
])
def test_wrong_prior_settings(arm3, settings, message):
    with pytest.raises(ValueError, match=message):
        arm3.prior(**settings)
