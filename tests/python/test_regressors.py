"""invdyn.LwprRegressor and invdyn.SsgpRegressor as a scikit-learn user meets them: the
library's own estimator checks, a pipeline on the cross function, 1-D targets, standard
deviations and online learning against the plain learners, the one-receptive-field warning,
and the package without scikit-learn."""

import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

import invdyn
from conftest import BINARY_DIR

sklearn = pytest.importorskip("sklearn")
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import StandardScaler  # noqa: E402
from sklearn.utils.estimator_checks import check_estimator  # noqa: E402


def cross(X):
    """The cross function y = max(exp(-10 x1^2), exp(-50 x2^2), 1.25 exp(-5 (x1^2 + x2^2)))."""
    x1, x2 = X[:, 0], X[:, 1]
    return np.maximum(np.maximum(np.exp(-10 * x1 ** 2), np.exp(-50 * x2 ** 2)),
                      1.25 * np.exp(-5 * (x1 ** 2 + x2 ** 2)))


def cross_samples(points=2000, seed=1):
    """points noisy samples of the cross function (noise of standard deviation 0.1)."""
    rng = np.random.default_rng(seed)
    X = rng.uniform(-1, 1, (points, 2))
    return X, cross(X) + rng.normal(0, 0.1, points)


GRID = np.array([(-1 + 0.05 * i, -1 + 0.05 * j) for i in range(41) for j in range(41)])


def standardised(X):
    """X scaled to mean 0 and standard deviation 1 in each column."""
    return (X - X.mean(0)) / X.std(0)


# Every check of scikit-learn's that applies to a regressor; none is skipped (scikit-learn
# itself skips its pandas checks when pandas is missing).
CHECKS = [(estimator, check) for regressor in (invdyn.LwprRegressor(), invdyn.SsgpRegressor())
          for estimator, check in check_estimator(regressor, generate_only=True)]


@pytest.mark.parametrize("estimator,check", CHECKS, ids=[
    "%s-%s" % (type(e).__name__, getattr(c, "func", c).__name__) for e, c in CHECKS])
def test_scikit_learn_estimator_checks_pass(estimator, check):
    with warnings.catch_warnings():
        # the checks' tiny data sets may end with one receptive field
        warnings.simplefilter("ignore", UserWarning)
        check(estimator)


def test_a_pipeline_with_default_parameters_fits_the_cross_function():
    X, y = cross_samples(2000)
    pipeline = make_pipeline(StandardScaler(), invdyn.LwprRegressor()).fit(X, y)
    assert pipeline.score(GRID, cross(GRID)) >= 0.8
    assert min(pipeline[-1].model_.receptive_fields) > 1


REGRESSORS = [invdyn.LwprRegressor, invdyn.SsgpRegressor]


@pytest.mark.parametrize("make", REGRESSORS, ids=lambda m: m.__name__)
def test_a_1d_target_gives_1d_predictions_equal_to_those_of_a_column(make):
    X, y = cross_samples(300)
    X = standardised(X)
    flat = make(random_state=0).fit(X, y)
    column = make(random_state=0).fit(X, y[:, None])
    P, S = flat.predict(GRID, return_std=True)
    Pc, Sc = column.predict(GRID, return_std=True)
    assert P.shape == S.shape == (len(GRID),) and Pc.shape == Sc.shape == (len(GRID), 1)
    np.testing.assert_array_equal(P, Pc[:, 0])
    np.testing.assert_array_equal(S, Sc[:, 0])
    assert flat.predict(GRID).shape == (len(GRID),)
    # score reads a 1-D target as the same single output
    assert flat.score(GRID, cross(GRID)) == column.score(GRID, cross(GRID)[:, None])


# A regressor and the plain learner with the same settings: (regressor, learner) factories.
SAME_MODELS = {
    "lwpr-defaults": (lambda: invdyn.LwprRegressor(passes=1, shuffle=False),
                      lambda: invdyn.Lwpr(verbosity=0, initD=np.full((2, 1, 1), 25.0))),
    "lwpr-settings": (lambda: invdyn.LwprRegressor(init_d=[10.0, 40.0], passes=1, shuffle=False,
                                                   w_gen=0.3, meta=False, update_d=False),
                      lambda: invdyn.Lwpr(verbosity=0, initD=np.tile([[[10.0, 40.0]]], (2, 1, 1)),
                                          w_gen=0.3, meta=False, updateD=False)),
    "ssgp-defaults": (lambda: invdyn.SsgpRegressor(), lambda: invdyn.Ssgp()),
    "ssgp-settings": (lambda: invdyn.SsgpRegressor(features=80, length_scales=[0.5, 0.3],
                                                   noise=1e-2, random_state=7),
                      lambda: invdyn.Ssgp(ssgp_features=80, ssgp_length_scales=[0.5, 0.3],
                                          ssgp_noise=1e-2, ssgp_seed=7)),
}


def two_outputs(points, seed):
    """Standardised inputs of the cross function and two targets: it and its negative square."""
    X, y = cross_samples(points, seed)
    return standardised(X), np.column_stack([y, -y ** 2])


@pytest.mark.parametrize("name", SAME_MODELS)
def test_return_std_is_the_square_root_of_the_learners_variance(name):
    make_regressor, make_learner = SAME_MODELS[name]
    X, Y = two_outputs(400, 2)
    regressor, learner = make_regressor().fit(X, Y), make_learner()
    learner.learn(X, Y)
    P, S = regressor.predict(GRID, return_std=True)
    Pl, Vl = learner.predict(GRID, variance=True)
    np.testing.assert_array_equal(P, Pl)
    np.testing.assert_array_equal(S, np.sqrt(Vl))
    np.testing.assert_array_equal(regressor.predict(GRID), Pl)


@pytest.mark.parametrize("name", SAME_MODELS)
def test_partial_fit_learns_as_one_learn_call_on_the_same_rows(name):
    make_regressor, make_learner = SAME_MODELS[name]
    X, Y = two_outputs(600, 3)
    regressor, learner = make_regressor(), make_learner()
    for rows in (slice(0, 1), slice(1, 250), slice(250, 600)):
        assert regressor.partial_fit(X[rows], Y[rows]) is regressor
    learner.learn(X, Y)
    np.testing.assert_array_equal(regressor.predict(GRID), learner.predict(GRID))
    # rows of another width or another number of outputs are refused
    with pytest.raises(ValueError, match="X has 3 features, but the model was fitted on 2"):
        regressor.partial_fit(np.zeros((2, 3)), np.zeros((2, 2)))
    with pytest.raises(ValueError, match="y has 1 outputs, but the model learns 2"):
        regressor.partial_fit(X[:2], Y[:2, 0])


def test_fit_repeats_the_passes_in_the_order_of_random_state():
    X, y = two_outputs(300, 4)
    fitted = invdyn.LwprRegressor(passes=3, random_state=5).fit(X, y)
    learner = invdyn.Lwpr(verbosity=0, initD=np.full((2, 1, 1), 25.0))
    rng = np.random.default_rng(5)
    for _ in range(3):
        order = rng.permutation(len(X))
        learner.learn(X[order], y[order])
    np.testing.assert_array_equal(fitted.predict(GRID), learner.predict(GRID))


# (settings, learning, whether a warning is expected)
WARNINGS = [
    ("the learner's initD on standardised inputs", dict(init_d=0.1), "fit", True),
    ("the default", dict(), "fit", False),
    ("partial_fit", dict(init_d=0.1), "partial_fit", False),
]


@pytest.mark.parametrize("settings,learning,expected", [w[1:] for w in WARNINGS],
                         ids=[w[0] for w in WARNINGS])
def test_fit_warns_once_when_training_ends_with_one_receptive_field_per_output(settings, learning,
                                                                              expected):
    X, y = cross_samples(500)
    regressor = invdyn.LwprRegressor(**settings)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        getattr(regressor, learning)(standardised(X), y)
    messages = [str(w.message) for w in caught]
    if expected:
        assert regressor.model_.receptive_fields == [1]
        assert messages == ["training ended with one receptive field per output: init_d is too "
                            "small for the scale of the inputs; standardise them "
                            "(StandardScaler) and keep init_d=\"auto\", or raise init_d"]
        assert caught[0].filename == __file__
    else:
        assert messages == []


def test_the_package_works_without_scikit_learn():
    # scikit-learn made unimportable: fit, predict and the error before fit still work
    code = ("import sys; sys.modules['sklearn'] = None\n"
            "import numpy as np, invdyn\n"
            "r = invdyn.LwprRegressor()\n"
            "try:\n    r.predict(np.zeros((1, 2)))\nexcept invdyn.NotFittedError as e:\n"
            "    print(type(e).__mro__[1].__name__, isinstance(e, ValueError))\n"
            "print(r.fit(np.eye(2), [1.0, 2.0]).predict(np.eye(2)).shape)\n"
            "print('sklearn' in sys.modules and sys.modules['sklearn'] is not None)\n")
    env = dict(os.environ, PYTHONPATH=os.path.join(BINARY_DIR, "python"))
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                       timeout=120)
    assert p.returncode == 0, p.stderr
    assert p.stdout.splitlines() == ["ValueError True", "(2,)", "False"]


def test_not_fitted_error_is_also_scikit_learns():
    from sklearn.exceptions import NotFittedError
    for make in REGRESSORS:
        with pytest.raises(invdyn.NotFittedError) as raised:
            make().predict(np.zeros((1, 2)))
        assert isinstance(raised.value, NotFittedError)
