"""invdyn.Lwpr against the lwpr program: the same learning, the same model files,
the same messages; settings by tag; halts as exceptions."""

import os
import re

import numpy as np
import pytest

import invdyn
from conftest import (SOURCE_DIR, assert_damaged_file_halts_as_program,
                      assert_threads_learn_as_one_after_another, run_program,
                      tags_the_program_reads, train_with_program, work_beside_config,
                      write_rows)

# The settings of the cross-function runs, as Python values and as the program's options.
SETTINGS = dict(verbosity=0, initD=np.full((1, 1, 1), 25.0), alpha=250.0, w_gen=0.3,
                w_prune=0.95, init_lambda=0.995, meta_rate=0.4)
OPTIONS = ["-verbosity", "0", "-initD", "<3:1,1,1 25>", "-alpha", "250", "-w_gen", "0.3",
           "-w_prune", "0.95", "-init_lambda", "0.995", "-meta_rate", "0.4"]


def cross(X):
    """The cross function y = max(exp(-10 x1^2), exp(-50 x2^2), 1.25 exp(-5 (x1^2 + x2^2)))."""
    x1, x2 = X[:, 0], X[:, 1]
    return np.maximum(np.maximum(np.exp(-10 * x1 ** 2), np.exp(-50 * x2 ** 2)),
                      1.25 * np.exp(-5 * (x1 ** 2 + x2 ** 2)))[:, None]


def cross_samples(seed=1, points=500, passes=12):
    """Noisy samples of the cross function, presented `passes' times in random order."""
    rng = np.random.default_rng(seed)
    X = rng.uniform(-1, 1, (points, 2))
    Y = cross(X) + rng.normal(0, 0.1, (points, 1))
    order = np.concatenate([rng.permutation(points) for _ in range(passes)])
    return X[order], Y[order]


GRID = np.array([(-1 + 0.05 * i, -1 + 0.05 * j) for i in range(41) for j in range(41)])


def nmse(P, Y):
    """Mean squared error over the variance of the targets."""
    return float(np.mean((P - Y) ** 2) / np.var(Y))


def program_predictions(folder, model, X):
    """The lwpr program's predictions of the rows of X with a model file."""
    write_rows(os.path.join(folder, "grid"), X)
    p = run_program("lwpr", ["predict", model, "grid", "-nolog"], folder)
    assert p.returncode == 0, p.stderr
    return np.array([[float(v) for v in line.split()] for line in p.stdout.splitlines()])


@pytest.fixture
def trained(folder):
    """The cross function learned by the program (model file "program_model") and by the module."""
    X, Y = cross_samples()
    p = train_with_program(folder, X, Y, "program_model", ["-nolog"] + OPTIONS)
    model = invdyn.Lwpr(**SETTINGS)
    model.learn(X, Y)
    return model


def test_cross_function_learns_as_the_program(folder, trained):
    # the same model, to the last digit of its file
    trained.save(os.path.join(folder, "python_model"))
    with open(os.path.join(folder, "python_model")) as a, \
            open(os.path.join(folder, "program_model")) as b:
        assert a.read() == b.read()
    # and the same error on the noiseless grid, which is small
    ours = nmse(trained.predict(GRID), cross(GRID))
    theirs = nmse(program_predictions(folder, "program_model", GRID), cross(GRID))
    assert ours == pytest.approx(theirs, rel=1e-4)
    assert ours < 0.1
    assert trained.receptive_fields[0] > 10


def test_model_files_cross_between_module_and_program(folder, trained):
    # saved from Python: the program reports it as the module does
    trained.save(os.path.join(folder, "python_model"))
    p = run_program("lwpr", ["report", "python_model", "-nolog"], folder)
    assert p.returncode == 0, p.stderr
    assert p.stdout == trained.report()
    assert p.stdout.startswith("LWPR report:\n inDim=2 outDim=1\n0th output dimension: # models=%d"
                               % trained.receptive_fields[0])
    # saved by the program: loaded here, it reports and predicts as the program does
    loaded = invdyn.Lwpr.load(os.path.join(folder, "program_model"))
    p = run_program("lwpr", ["report", "program_model", "-nolog"], folder)
    assert loaded.report() == p.stdout
    assert (loaded.inputs, loaded.outputs) == (2, 1)
    theirs = program_predictions(folder, "program_model", GRID)
    np.testing.assert_allclose(loaded.predict(GRID), theirs, rtol=1e-5, atol=1e-6)


def test_predictions_of_rows_single_inputs_and_variances(trained):
    P = trained.predict(GRID[:5])
    assert P.shape == (5, 1)
    single = trained.predict(GRID[3])
    assert single.shape == (1,) and single[0] == P[3, 0]
    Q, V = trained.predict(GRID[:5], variance=True)
    np.testing.assert_array_equal(Q, P)
    assert V.shape == (5, 1) and np.all(V > 0) and np.all(np.isfinite(V))
    # far from every sample no receptive field answers: prediction 0, variance +inf
    far_p, far = trained.predict(np.array([[0.0, 0.0], [30.0, 30.0]]), variance=True)
    assert np.isfinite(far[0, 0]) and far[0, 0] > 0
    assert far_p[1, 0] == 0 and far[1, 0] == np.inf


# Files that are no model file, by how they are damaged.
DAMAGED = {
    "missing": None,
    "not a model": "hello\n",
    "truncated": lambda text: text[:len(text) // 2],
    "wrong output index": lambda text: text.replace("0th output dim", "4th output dim"),
}


@pytest.mark.parametrize("damage", DAMAGED)
def test_bad_model_file_raises_with_the_programs_message(folder, trained, damage):
    assert_damaged_file_halts_as_program(folder, trained, DAMAGED[damage], invdyn.Lwpr.load)
    # the interpreter and the other model go on
    assert trained.predict(GRID[:2]).shape == (2, 1)


def test_unknown_tag_names_the_nearest():
    for typed, nearest in [("w_gne", "w_gen"), ("initd", "initD"), ("alpah", "alpha"),
                           ("prune", "w_prune"), ("normalization", "norm")]:
        with pytest.raises(ValueError, match=re.escape(
                "unknown setting `%s'; the nearest setting is `%s'" % (typed, nearest))):
            invdyn.Lwpr(**{typed: 1})


@pytest.mark.parametrize("tag, value", [("R", 2.5), ("updateD", 2), ("initD", "wide"),
                                        ("w_gen", "x"), ("alpha", [1.0, 2.0]),
                                        ("initD", np.zeros((1, 1, 1, 1))),
                                        ("meta_rate", float("nan"))])
def test_value_of_the_wrong_kind_is_refused(tag, value):
    with pytest.raises(ValueError, match="setting `%s'" % tag):
        invdyn.Lwpr(**{tag: value})


def test_settings_are_the_tags_the_learner_reads(folder):
    # the program's run log lists every setting the learner read, in order
    assert tags_the_program_reads(folder, ["-verbosity", "0"]) == list(invdyn.Lwpr.settings)


def test_settings_reach_the_learner_and_config_files_do_not(folder, monkeypatch):
    work_beside_config(folder, monkeypatch, "w_gen = 0.7\nR = 5\n")
    # three inputs: a field has at most as many projections as inputs
    m = invdyn.Lwpr(verbosity=0, R=3, blend=False, norm=[2.0, 4.0, 1.0])
    np.testing.assert_array_equal(m.normalization, [2.0, 4.0, 1.0])  # norm alone implies useNorm
    m.learn(np.array([[0.2, 0.4, 0.1]]), np.array([[1.0]]))
    m.save("model")
    with open("model") as f:
        text = f.read()
    header = text[text.index("parameters:"):text.index("normalization:")].split()
    # parameters: inDim outDim w_gen w_prune cut_off updateD add_proj <initD> ... R alpha gamma blend
    assert header[1:4] == ["3", "1", "0.2"]  # w_gen of the configuration file not taken
    assert header[-4:] == ["3", "0.01", "1e-06", "0"]


def test_numpy_scalars_are_settings_as_python_numbers(folder):
    files = []
    for settings in [dict(verbosity=0, R=3, w_gen=0.25, updateD=False),
                     dict(verbosity=np.int32(0), R=np.int64(3), w_gen=np.float32(0.25),
                          updateD=np.bool_(False))]:
        m = invdyn.Lwpr(**settings)
        m.learn(np.array([[0.5, 0.5, 0.5]]), np.array([[1.0]]))
        m.save(os.path.join(folder, "model"))
        with open(os.path.join(folder, "model")) as f:
            files.append(f.read())
    assert files[0] == files[1]
    assert " 3 1 0.25 0.9 0 0 1 " in files[0]


def test_wrong_widths_raise(trained):
    for X, Y in [(np.zeros((3, 3)), np.zeros((3, 1))), (np.zeros((3, 2)), np.zeros((3, 2))),
                 (np.zeros((3, 2)), np.zeros((4, 1)))]:
        with pytest.raises(ValueError):
            trained.learn(X, Y)
    with pytest.raises(ValueError, match="X has 3 columns, but the model has 2"):
        trained.predict(np.zeros((1, 3)))
    # divisors that do not fit the inputs stop the learner: an exception with its message
    m = invdyn.Lwpr(verbosity=0, norm=[1.0, 1.0, 1.0])
    with pytest.raises(invdyn.Halt,
                       match="^CHECK failed: normalization doesn't have same dimensionality as input$"):
        m.learn(np.zeros((2, 2)), np.zeros((2, 1)))


def test_models_learn_in_threads_as_one_after_another():
    assert_threads_learn_as_one_after_another(lambda: invdyn.Lwpr(**SETTINGS),
                                              [cross_samples(seed) for seed in (3, 4)], GRID)


def test_failed_save_raises_and_keeps_the_previous_model(folder, trained):
    with pytest.raises(OSError, match="could not write model file"):
        trained.save(os.path.join(folder, "missing", "model"))
    # the model is written beside the target first: when that fails, the old model stays
    path = os.path.join(folder, "model")
    trained.save(path)
    os.mkdir(path + ".tmp")
    with pytest.raises(OSError, match="could not write model file `%s'" % re.escape(path)):
        invdyn.Lwpr(verbosity=0).save(path)
    assert invdyn.Lwpr.load(path).receptive_fields == trained.receptive_fields


def test_saved_model_predicts_and_gives_variances_bit_for_bit(folder, trained):
    path = os.path.join(folder, "again")
    trained.save(path)
    loaded = invdyn.Lwpr.load(path)
    P, V = trained.predict(GRID, variance=True)
    Q, W = loaded.predict(GRID, variance=True)
    np.testing.assert_array_equal(Q, P)
    np.testing.assert_array_equal(W, V)
    assert np.sum(np.isfinite(V) & (V > 0)) > 100


@pytest.mark.parametrize("X, Y, message", [
    ([[0.1, float("nan")]], [[1.0]], r"X\[0, 1\] is nan"),
    ([[0.1, 0.2], [0.3, 0.4]], [[1.0], [float("-inf")]], r"Y\[1, 0\] is -inf"),
])
def test_non_finite_sample_or_query_raises_and_leaves_the_model(folder, trained, X, Y, message):
    before = trained.predict(GRID)
    with pytest.raises(ValueError, match=message):
        trained.learn(np.array(X), np.array(Y))
    with pytest.raises(ValueError, match=r"X\[0, 0\] is nan"):
        trained.predict(np.array([[float("nan"), 0.0]]))
    np.testing.assert_array_equal(trained.predict(GRID), before)


def documented_tags(component):
    """The tags docs/settings.md (written from the settings tables) lists under component."""
    with open(os.path.join(SOURCE_DIR, "docs", "settings.md")) as f:
        text = f.read()
    section = text.split("\n## " + component + "\n")[1].split("\n## ")[0]
    return re.findall(r"^\| `(\w+)` \|", section, re.M)


def test_the_learners_settings_are_their_tables_rows():
    assert list(invdyn.Lwpr.settings) == documented_tags("LWPR model")
    # the sparse-spectrum GP's own rows, then the input divisors it reads as LWPR does
    ssgp = [t for t in documented_tags("Learner choice and sparse-spectrum GP") if t != "learner"]
    assert list(invdyn.Ssgp.settings) == ssgp + ["useNorm", "norm"]
