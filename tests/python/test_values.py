"""Values the learners cannot take (NaN, infinities, magnitudes beyond 1e150) raise
ValueError naming the argument, row and column, before anything reaches the model:
what the model learned before still saves and loads."""

import os

import numpy as np
import pytest

import invdyn

LEARNERS = {
    "Lwpr": lambda: invdyn.Lwpr(verbosity=0, threads=3),
    "Ssgp": lambda: invdyn.Ssgp(ssgp_features=20),
}

BAD = {"nan": float("nan"), "inf": float("inf"), "-inf": float("-inf"), "1e308": 1e308,
       "-2e150": -2e150}

LIMIT = "the learners take finite values of magnitude at most 1e\\+150$"


def rows(seed, n=40):
    rng = np.random.default_rng(seed)
    return rng.uniform(-1, 1, (n, 3)), rng.uniform(-1, 1, (n, 2))


def model_file(model, path):
    model.save(path)
    with open(path) as f:
        return f.read()


# The refused calls, the array that holds the bad value at [3, 1], and the name the
# message gives the value.
def learn_x(m, X, Y):
    m.learn(X, Y)


def predict_rows(m, X, Y):
    m.predict(X)


def predict_variance(m, X, Y):
    m.predict(X, variance=True)


def predict_one(m, X, Y):
    m.predict(X[3])


CALLS = {"learn X": (learn_x, 0, r"X\[3, 1\]"), "learn Y": (learn_x, 1, r"Y\[3, 1\]"),
         "predict": (predict_rows, 0, r"X\[3, 1\]"),
         "predict with variance": (predict_variance, 0, r"X\[3, 1\]"),
         "predict one row": (predict_one, 0, r"X\[1\]")}


@pytest.mark.parametrize("learner", LEARNERS)
@pytest.mark.parametrize("value", BAD)
@pytest.mark.parametrize("call", CALLS)
def test_bad_value_is_refused_before_it_reaches_the_model(folder, learner, value, call):
    m = LEARNERS[learner]()
    X, Y = rows(1)
    m.learn(X, Y)
    before = model_file(m, os.path.join(folder, "before"))
    function, spoiled, name = CALLS[call]
    arrays = rows(2)
    arrays[spoiled][3, 1] = BAD[value]
    shown = {"nan": "nan", "inf": "inf", "-inf": "-inf", "1e308": "1e\\+308",
             "-2e150": "-2e\\+150"}[value]
    with pytest.raises(ValueError, match="^%s is %s: %s" % (name, shown, LIMIT)):
        function(m, *arrays)
    # the model is as it was, and what it learned loads back
    assert model_file(m, os.path.join(folder, "after")) == before
    loaded = type(m).load(os.path.join(folder, "after"))
    np.testing.assert_allclose(loaded.predict(rows(1)[0]), m.predict(rows(1)[0]), rtol=1e-4,
                               atol=1e-5)


@pytest.mark.parametrize("learner", LEARNERS)
def test_bad_first_rows_leave_the_model_unlearned(learner):
    m = LEARNERS[learner]()
    X, Y = rows(1)
    Y[0, 0] = float("nan")
    with pytest.raises(ValueError, match="^Y\\[0, 0\\] is nan"):
        m.learn(X, Y)
    assert (m.inputs, m.outputs) == (0, 0)


@pytest.mark.parametrize("learner", LEARNERS)
def test_values_up_to_the_bound_are_learned(folder, learner):
    m = LEARNERS[learner]()
    X, Y = rows(1)
    X[5] = [1e150, -1e150, 1e150]
    Y[6] = [-1e150, 1e150]
    m.learn(X, Y)
    P, V = m.predict(np.vstack([X, [[1e150, 1e150, -1e150]]]), variance=True)
    assert np.all(np.isfinite(P)) and not np.any(np.isnan(V))
    m.save(os.path.join(folder, "m"))
    loaded = type(m).load(os.path.join(folder, "m"))
    assert np.all(np.isfinite(loaded.predict(X)))
