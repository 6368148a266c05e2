"""invdyn.Ssgp against the lwpr program with -learner ssgp: the same model files,
the same messages; settings by tag; halts as exceptions; a whole run with it."""

import os
import re
import shutil

import numpy as np
import pytest

import invdyn
from conftest import (SOURCE_DIR, assert_damaged_file_halts_as_program,
                      assert_threads_learn_as_one_after_another, run_program,
                      tags_the_program_reads, train_with_program, work_beside_config,
                      write_rows)

# The settings of the cross-function models, as Python values and as the program's options.
SETTINGS = dict(ssgp_features=120, ssgp_length_scales=[0.1, 0.05], ssgp_noise=1e-3,
                ssgp_seed=7, ssgp_forgetting=0.9999, norm=[2.0, 2.0])
OPTIONS = ["-learner", "ssgp", "-ssgp_features", "120", "-ssgp_length_scales", "[0.1 0.05]",
           "-ssgp_noise", "1e-3", "-ssgp_seed", "7", "-ssgp_forgetting", "0.9999",
           "-useNorm", "1", "-norm", "[2 2]"]


def cross(X):
    """The cross function y = max(exp(-10 x1^2), exp(-50 x2^2), 1.25 exp(-5 (x1^2 + x2^2)))."""
    x1, x2 = X[:, 0], X[:, 1]
    return np.maximum(np.maximum(np.exp(-10 * x1 ** 2), np.exp(-50 * x2 ** 2)),
                      1.25 * np.exp(-5 * (x1 ** 2 + x2 ** 2)))[:, None]


def cross_samples(seed=1, points=800):
    """Noisy samples of the cross function, with a second output 1 - y."""
    rng = np.random.default_rng(seed)
    X = rng.uniform(-1, 1, (points, 2))
    y = cross(X) + rng.normal(0, 0.05, (points, 1))
    return X, np.hstack([y, 1 - y])


GRID = np.array([(-1 + 0.1 * i, -1 + 0.1 * j) for i in range(21) for j in range(21)])


def read(path):
    with open(path) as f:
        return f.read()


@pytest.fixture
def trained(folder):
    """The samples learned by the program (model file "program_model") and by the module,
    the module's in two batches."""
    X, Y = cross_samples()
    p = train_with_program(folder, X, Y, "program_model", ["-nolog"] + OPTIONS)
    assert p.stdout == "trained on 800 samples: 120 120 features\n"
    model = invdyn.Ssgp(**SETTINGS)
    model.learn(X[:300], Y[:300])
    model.learn(X[300:], Y[300:])
    return model


def test_model_learned_from_numpy_is_the_programs(folder, trained):
    # the same model, to the last bit of its file
    trained.save(os.path.join(folder, "python_model"))
    assert read(os.path.join(folder, "python_model")) == read(os.path.join(folder, "program_model"))
    assert (trained.features, trained.inputs, trained.outputs) == (120, 2, 2)
    # and it did learn: small error on the noiseless grid
    P = trained.predict(GRID)
    Y = cross(GRID)
    assert np.mean((P[:, 0:1] - Y) ** 2) / np.var(Y) < 0.03


def test_model_files_cross_between_module_and_program(folder, trained):
    # saved from Python: the program reports it as the module does
    trained.save(os.path.join(folder, "python_model"))
    p = run_program("lwpr", ["report", "python_model", "-learner", "ssgp", "-nolog"], folder)
    assert p.returncode == 0, p.stderr
    assert p.stdout == trained.report()
    assert p.stdout.startswith("sparse-spectrum GP: 2 inputs, 2 outputs, 120 features, noise "
                               "0.001, forgetting 0.9999, seed 7, 800 samples\n")
    # saved by the program: loaded here, it predicts as the module's model and saves the same file
    loaded = invdyn.Ssgp.load(os.path.join(folder, "program_model"))
    assert loaded.report() == trained.report()
    np.testing.assert_allclose(loaded.predict(GRID), trained.predict(GRID), rtol=0, atol=1e-12)
    loaded.save(os.path.join(folder, "again"))
    assert read(os.path.join(folder, "again")) == read(os.path.join(folder, "program_model"))
    # the program's predictions of the file agree to the digits it prints
    write_rows(os.path.join(folder, "grid"), GRID)
    p = run_program("lwpr", ["predict", "program_model", "grid", "-learner", "ssgp", "-nolog"],
                    folder)
    assert p.returncode == 0, p.stderr
    theirs = np.array([[float(v) for v in line.split()] for line in p.stdout.splitlines()])
    np.testing.assert_allclose(loaded.predict(GRID), theirs, rtol=1e-5, atol=1e-6)


def test_predictions_of_rows_single_inputs_and_variances(trained):
    P = trained.predict(GRID[:5])
    assert P.shape == (5, 2)
    single = trained.predict(GRID[3])
    assert single.shape == (2,)
    np.testing.assert_allclose(single, P[3], rtol=0, atol=1e-12)
    Q, V = trained.predict(GRID[:5], variance=True)
    np.testing.assert_array_equal(Q, P)
    assert V.shape == (5, 2) and np.all(V > 0) and np.all(np.isfinite(V))
    # far from every sample the variance grows
    _, far = trained.predict(np.array([[0.0, 0.0], [6.0, 6.0]]), variance=True)
    assert np.all(far[1] > 10 * far[0])


# Files that are no model file of this learner, by how they are damaged.
DAMAGED = {
    "missing": None,
    "not a model": "hello\n",
    "truncated": lambda text: text[:len(text) // 2],
    "negative noise": lambda text: re.sub(r"^noise \S+", "noise -0x1p-3", text, flags=re.M),
    "a word for a number": lambda text: text.replace("\nphases\n", "\nphases\nx"),
}


@pytest.mark.parametrize("damage", DAMAGED)
def test_bad_model_file_raises_with_the_programs_message(folder, trained, damage):
    assert_damaged_file_halts_as_program(folder, trained, DAMAGED[damage], invdyn.Ssgp.load,
                                         ["-learner", "ssgp"])
    # the interpreter and the other model go on
    assert trained.predict(GRID[:2]).shape == (2, 2)


def test_unknown_tag_names_the_nearest():
    for typed, nearest in [("ssgp_feature", "ssgp_features"), ("ssgp_lengthscales",
                           "ssgp_length_scales"), ("ssgp_nosie", "ssgp_noise"),
                           ("ssgp_sed", "ssgp_seed"), ("initD", "norm"), ("usenorm", "useNorm")]:
        with pytest.raises(ValueError, match=re.escape(
                "unknown setting `%s'; the nearest setting is `%s'" % (typed, nearest))):
            invdyn.Ssgp(**{typed: 1})


@pytest.mark.parametrize("tag, value", [("ssgp_features", 2.5), ("ssgp_seed", "one"),
                                        ("ssgp_noise", [1.0, 2.0]), ("useNorm", 2),
                                        ("ssgp_length_scales", "wide"),
                                        ("ssgp_forgetting", float("nan"))])
def test_value_of_the_wrong_kind_is_refused(tag, value):
    with pytest.raises(ValueError, match="setting `%s'" % tag):
        invdyn.Ssgp(**{tag: value})


# Settings the learner refuses, with its message: at construction when the widths do not
# matter (every range), else at the first learn, which draws the features.
REFUSED = [
    (dict(ssgp_seed=-3), False, "setting `ssgp_seed' must not be negative, not -3"),
    (dict(ssgp_noise=-1.0), False, "setting `ssgp_noise' must be positive, not -1"),
    (dict(ssgp_features=0), False, "setting `ssgp_features' must be from 1 to 10000, not 0"),
    (dict(ssgp_length_scales=[1.0, 1.0, 1.0]), True,
     "setting `ssgp_length_scales' needs 1 or 2 values, not 3"),
    (dict(norm=[1.0]), True, "setting `norm' needs 2 values, not 1"),
]


@pytest.mark.parametrize("settings, at_learn, message", REFUSED)
def test_refused_settings_halt_with_the_learners_message(settings, at_learn, message):
    with pytest.raises(invdyn.Halt) as raised:
        invdyn.Ssgp(**settings).learn(np.zeros((2, 2)), np.zeros((2, 1)))
    assert str(raised.value) == message
    if at_learn:
        assert invdyn.Ssgp(**settings).features == 0


def test_settings_are_the_tags_the_learner_reads(folder):
    # the program's run log lists every setting the learner read, in order
    assert tags_the_program_reads(folder, ["-learner", "ssgp"]) == list(invdyn.Ssgp.settings)


def test_one_length_scale_for_all_inputs_and_config_files_not_read(folder, monkeypatch):
    work_beside_config(folder, monkeypatch, "ssgp_features = 7\nssgp_seed = 9\n")
    X, Y = cross_samples(points=50)
    models = [invdyn.Ssgp(ssgp_features=40, ssgp_length_scales=scales)
              for scales in (0.5, [0.5, 0.5], np.array([0.5, 0.5]))]
    for m in models:
        m.learn(X, Y)
        assert m.features == 40
    for m in models[1:]:
        np.testing.assert_array_equal(m.predict(GRID), models[0].predict(GRID))
    models[0].save("model")
    assert "\nseed 1\n" in read("model")  # the default, not the configuration file's


def test_wrong_widths_and_unlearned_models_raise(folder, trained):
    for X, Y in [(np.zeros((3, 3)), np.zeros((3, 2))), (np.zeros((3, 2)), np.zeros((3, 1))),
                 (np.zeros((3, 2)), np.zeros((4, 2)))]:
        with pytest.raises(ValueError):
            trained.learn(X, Y)
    with pytest.raises(ValueError, match="X has 3 columns, but the model has 2"):
        trained.predict(np.zeros((1, 3)))
    fresh = invdyn.Ssgp()
    with pytest.raises(ValueError, match="learned nothing yet"):
        fresh.predict(np.zeros((1, 2)))
    with pytest.raises(ValueError, match="learned nothing yet"):
        fresh.save(os.path.join(folder, "fresh"))
    assert not os.path.exists(os.path.join(folder, "fresh"))
    with pytest.raises(OSError, match="could not write model file"):
        trained.save(os.path.join(folder, "missing", "model"))


def test_run_with_the_sparse_spectrum_learner(folder):
    # a short schedule on arm3 with few features: the reports count the features
    path = os.path.join(folder, "arm3")
    shutil.copytree(os.path.join(SOURCE_DIR, "examples", "arm3"), path)
    result = invdyn.run(path, in_place=True, learner="ssgp", ssgp_features=60,
                        simulation_length=4000,
                        switch_to_model_based=2000, gains_p=[20, 300, 80])
    assert result.status == 0
    assert isinstance(result.model, invdyn.Ssgp)
    assert result.model.features == 60 and result.model.outputs == 3
    assert [r["receptive_fields"] for r in result.reports] == [[60, 60, 60]] * len(result.reports)
    assert len(result.reports) >= 1 and max(result.reports[-1]["nmse"]) < 0.5
    # the model predicts the run's test rows as the run did (from inputs of 6 digits)
    np.testing.assert_allclose(result.model.predict(result.test_inputs),
                               result.test_predictions[:, -3:], rtol=1e-4, atol=2e-3)


def test_models_learn_in_threads_as_one_after_another():
    # meanwhile the counts are those of a model without features or with all of them
    seen = set()

    def counts(models):
        seen.update((m.features, m.inputs, m.outputs) for m in models)

    assert_threads_learn_as_one_after_another(lambda: invdyn.Ssgp(**SETTINGS),
                                              [cross_samples(seed) for seed in (3, 4)], GRID,
                                              counts)
    assert seen and seen <= {(0, 0, 0), (120, 2, 2)}


@pytest.mark.parametrize("row, target, message", [
    ([0.1, float("nan")], [1.0, 0.0], r"X\[0, 1\] is nan"),
    ([0.1, 0.2], [float("inf"), 0.0], r"Y\[0, 0\] is inf"),
    ([0.1, 0.2], [0.0, 1e308], r"Y\[0, 1\] is 1e\+308"),
])
def test_non_finite_or_overflowing_sample_raises_and_leaves_the_model(folder, trained, row,
                                                                      target, message):
    before = trained.predict(GRID)
    with pytest.raises(ValueError, match=message):
        trained.learn(np.array([row]), np.array([target]))
    with pytest.raises(ValueError, match=r"X\[1, 0\] is nan"):
        trained.predict(np.array([[0.0, 0.0], [float("nan"), 0.0]]))
    np.testing.assert_array_equal(trained.predict(GRID), before)
    path = os.path.join(folder, "kept")
    trained.save(path)
    np.testing.assert_array_equal(invdyn.Ssgp.load(path).predict(GRID), before)
