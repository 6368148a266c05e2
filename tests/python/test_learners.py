"""invdyn.Lwpr and invdyn.Ssgp against the lwpr program (-learner ssgp for the
second): the same learning, the same model files, the same messages; settings by
tag; halts as exceptions. The tests both learners share run once per learner;
what only one of them has follows at the end."""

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


def cross(X):
    """The cross function y = max(exp(-10 x1^2), exp(-50 x2^2), 1.25 exp(-5 (x1^2 + x2^2)))."""
    x1, x2 = X[:, 0], X[:, 1]
    return np.maximum(np.maximum(np.exp(-10 * x1 ** 2), np.exp(-50 * x2 ** 2)),
                      1.25 * np.exp(-5 * (x1 ** 2 + x2 ** 2)))[:, None]


def nmse(P, Y):
    """Mean squared error over the variance of the targets."""
    return float(np.mean((P - Y) ** 2) / np.var(Y))


def read(path):
    with open(path) as f:
        return f.read()


def program_predictions(folder, model, X, options=()):
    """The lwpr program's predictions of the rows of X with a model file."""
    write_rows(os.path.join(folder, "grid"), X)
    p = run_program("lwpr", ["predict", model, "grid", "-nolog"] + list(options), folder)
    assert p.returncode == 0, p.stderr
    return np.array([[float(v) for v in line.split()] for line in p.stdout.splitlines()])


class Lwpr:
    """LWPR on the cross function: one output, the samples presented 12 times."""
    name = "lwpr"
    make = invdyn.Lwpr
    settings = dict(verbosity=0, initD=np.full((1, 1, 1), 25.0), alpha=250.0, w_gen=0.3,
                    w_prune=0.95, init_lambda=0.995, meta_rate=0.4)
    options = ["-verbosity", "0", "-initD", "<3:1,1,1 25>", "-alpha", "250", "-w_gen", "0.3",
               "-w_prune", "0.95", "-init_lambda", "0.995", "-meta_rate", "0.4"]
    program_options = []  # of `lwpr report' and `lwpr predict'
    outputs = 1
    grid = np.array([(-1 + 0.05 * i, -1 + 0.05 * j) for i in range(41) for j in range(41)])
    far = [30.0, 30.0]  # beyond every receptive field
    single_tolerance = 0  # a single input is predicted as its row of a batch, to the bit

    @staticmethod
    def report_head(model):
        return ("LWPR report:\n inDim=2 outDim=1\n0th output dimension: # models=%d"
                % model.receptive_fields[0])

    @staticmethod
    def samples(seed=1, points=500, passes=12):
        """Noisy samples of the cross function, presented `passes' times in random order."""
        rng = np.random.default_rng(seed)
        X = rng.uniform(-1, 1, (points, 2))
        Y = cross(X) + rng.normal(0, 0.1, (points, 1))
        order = np.concatenate([rng.permutation(points) for _ in range(passes)])
        return X[order], Y[order]

    @staticmethod
    def learn(model, X, Y):
        model.learn(X, Y)

    @staticmethod
    def check_learned(folder, model):
        # a small error on the noiseless grid, the program's own to its printed digits
        ours = nmse(model.predict(Lwpr.grid), cross(Lwpr.grid))
        theirs = nmse(program_predictions(folder, "program_model", Lwpr.grid), cross(Lwpr.grid))
        assert ours == pytest.approx(theirs, rel=1e-4)
        assert ours < 0.1
        assert model.receptive_fields[0] > 10

    @staticmethod
    def check_far(P, V):
        # no receptive field answers: prediction 0, variance +inf
        assert P[1, 0] == 0 and V[1, 0] == np.inf

    counts = staticmethod(lambda models: None)


class Ssgp:
    """The sparse-spectrum learner on the cross function and 1 - it, learned in two batches."""
    name = "ssgp"
    make = invdyn.Ssgp
    settings = dict(ssgp_features=120, ssgp_length_scales=[0.1, 0.05], ssgp_noise=1e-3,
                    ssgp_seed=7, ssgp_forgetting=0.9999, norm=[2.0, 2.0])
    options = ["-learner", "ssgp", "-ssgp_features", "120", "-ssgp_length_scales", "[0.1 0.05]",
               "-ssgp_noise", "1e-3", "-ssgp_seed", "7", "-ssgp_forgetting", "0.9999",
               "-useNorm", "1", "-norm", "[2 2]"]
    program_options = ["-learner", "ssgp"]
    outputs = 2
    grid = np.array([(-1 + 0.1 * i, -1 + 0.1 * j) for i in range(21) for j in range(21)])
    far = [6.0, 6.0]  # beyond the samples
    single_tolerance = 1e-12

    @staticmethod
    def report_head(model):
        return ("sparse-spectrum GP: 2 inputs, 2 outputs, 120 features, noise 0.001, "
                "forgetting 0.9999, seed 7, 800 samples\n")

    @staticmethod
    def samples(seed=1, points=800):
        """Noisy samples of the cross function, with a second output 1 - y."""
        rng = np.random.default_rng(seed)
        X = rng.uniform(-1, 1, (points, 2))
        y = cross(X) + rng.normal(0, 0.05, (points, 1))
        return X, np.hstack([y, 1 - y])

    @staticmethod
    def learn(model, X, Y):
        model.learn(X[:300], Y[:300])
        model.learn(X[300:], Y[300:])

    @staticmethod
    def check_learned(folder, model):
        assert (model.features, model.inputs, model.outputs) == (120, 2, 2)
        assert nmse(model.predict(Ssgp.grid)[:, 0:1], cross(Ssgp.grid)) < 0.03

    @staticmethod
    def check_far(P, V):
        # far from every sample the variance grows
        assert np.all(V[1] > 10 * V[0])

    @staticmethod
    def counts(models):
        # while they learn, the counts are those of a model without features or with all of them
        assert {(m.features, m.inputs, m.outputs) for m in models} <= {(0, 0, 0), (120, 2, 2)}


LEARNERS = {"lwpr": Lwpr, "ssgp": Ssgp}


@pytest.fixture(params=LEARNERS)
def learner(request):
    """The description of one learner."""
    return LEARNERS[request.param]


@pytest.fixture
def trained(folder, learner):
    """The learner's samples learned by the program (model file "program_model") and by the
    module."""
    X, Y = learner.samples()
    train_with_program(folder, X, Y, "program_model", ["-nolog"] + learner.options)
    model = learner.make(**learner.settings)
    learner.learn(model, X, Y)
    return model


def test_model_learned_from_numpy_is_the_programs(folder, learner, trained):
    # the same model, to the last digit of its file, and it did learn
    trained.save(os.path.join(folder, "python_model"))
    assert read(os.path.join(folder, "python_model")) == read(os.path.join(folder, "program_model"))
    learner.check_learned(folder, trained)


def test_model_files_cross_between_module_and_program(folder, learner, trained):
    # saved from Python: the program reports it as the module does
    trained.save(os.path.join(folder, "python_model"))
    p = run_program("lwpr", ["report", "python_model", "-nolog"] + learner.program_options, folder)
    assert p.returncode == 0, p.stderr
    assert p.stdout == trained.report()
    # saved by the program: loaded here, it reports and predicts as the program does and saves
    # the same file
    loaded = learner.make.load(os.path.join(folder, "program_model"))
    p = run_program("lwpr", ["report", "program_model", "-nolog"] + learner.program_options,
                    folder)
    assert loaded.report() == p.stdout
    assert (loaded.inputs, loaded.outputs) == (2, learner.outputs)
    theirs = program_predictions(folder, "program_model", learner.grid, learner.program_options)
    np.testing.assert_allclose(loaded.predict(learner.grid), theirs, rtol=1e-5, atol=1e-6)
    np.testing.assert_allclose(loaded.predict(learner.grid), trained.predict(learner.grid),
                               rtol=0, atol=1e-12)
    loaded.save(os.path.join(folder, "again"))
    assert read(os.path.join(folder, "again")) == read(os.path.join(folder, "program_model"))


def test_report_names_the_model(learner, trained):
    assert trained.report().startswith(learner.report_head(trained))


def test_predictions_of_rows_single_inputs_and_variances(learner, trained):
    grid = learner.grid
    P = trained.predict(grid[:5])
    assert P.shape == (5, learner.outputs)
    single = trained.predict(grid[3])
    assert single.shape == (learner.outputs,)
    np.testing.assert_allclose(single, P[3], rtol=0, atol=learner.single_tolerance)
    Q, V = trained.predict(grid[:5], variance=True)
    np.testing.assert_array_equal(Q, P)
    assert V.shape == (5, learner.outputs) and np.all(V > 0) and np.all(np.isfinite(V))
    near_and_far, far = trained.predict(np.array([[0.0, 0.0], learner.far]), variance=True)
    assert np.all(np.isfinite(far[0])) and np.all(far[0] > 0)
    learner.check_far(near_and_far, far)


# Files that are no model file of the learner, by how they are damaged.
DAMAGED = {
    "lwpr": {
        "missing": None,
        "not a model": "hello\n",
        "truncated": lambda text: text[:len(text) // 2],
        "wrong output index": lambda text: text.replace("0th output dim", "4th output dim"),
    },
    "ssgp": {
        "missing": None,
        "not a model": "hello\n",
        "truncated": lambda text: text[:len(text) // 2],
        "negative noise": lambda text: re.sub(r"^noise \S+", "noise -0x1p-3", text, flags=re.M),
        "a word for a number": lambda text: text.replace("\nphases\n", "\nphases\nx"),
    },
}


@pytest.mark.parametrize("learner, damage",
                         [(name, damage) for name in DAMAGED for damage in DAMAGED[name]],
                         indirect=["learner"])
def test_bad_model_file_raises_with_the_programs_message(folder, learner, trained, damage):
    assert_damaged_file_halts_as_program(folder, trained, DAMAGED[learner.name][damage],
                                         learner.make.load, learner.program_options)
    # the interpreter and the other model go on
    assert trained.predict(learner.grid[:2]).shape == (2, learner.outputs)


# Mistyped tags and the nearest setting each learner names.
NEAREST = {
    "lwpr": [("w_gne", "w_gen"), ("initd", "initD"), ("alpah", "alpha"), ("prune", "w_prune"),
             ("normalization", "norm")],
    "ssgp": [("ssgp_feature", "ssgp_features"), ("ssgp_lengthscales", "ssgp_length_scales"),
             ("ssgp_nosie", "ssgp_noise"), ("ssgp_sed", "ssgp_seed"), ("initD", "norm"),
             ("usenorm", "useNorm")],
}


@pytest.mark.parametrize("learner, typed, nearest",
                         [(name, t, n) for name in NEAREST for t, n in NEAREST[name]],
                         indirect=["learner"])
def test_unknown_tag_names_the_nearest(learner, typed, nearest):
    with pytest.raises(ValueError, match=re.escape(
            "unknown setting `%s'; the nearest setting is `%s'" % (typed, nearest))):
        learner.make(**{typed: 1})


# Values of the wrong kind for a tag of each learner.
WRONG_KIND = {
    "lwpr": [("R", 2.5), ("updateD", 2), ("initD", "wide"), ("w_gen", "x"), ("alpha", [1.0, 2.0]),
             ("initD", np.zeros((1, 1, 1, 1))), ("meta_rate", float("nan"))],
    "ssgp": [("ssgp_features", 2.5), ("ssgp_seed", "one"), ("ssgp_noise", [1.0, 2.0]),
             ("useNorm", 2), ("ssgp_length_scales", "wide"), ("ssgp_forgetting", float("nan"))],
}


@pytest.mark.parametrize("learner, tag, value",
                         [(name, t, v) for name in WRONG_KIND for t, v in WRONG_KIND[name]],
                         indirect=["learner"])
def test_value_of_the_wrong_kind_is_refused(learner, tag, value):
    with pytest.raises(ValueError, match="setting `%s'" % tag):
        learner.make(**{tag: value})


def test_settings_are_the_tags_the_learner_reads(folder, learner):
    # the program's run log lists every setting the learner read, in order
    options = {"lwpr": ["-verbosity", "0"], "ssgp": ["-learner", "ssgp"]}[learner.name]
    assert tags_the_program_reads(folder, options) == list(learner.make.settings)


def test_wrong_widths_raise(learner, trained):
    k = learner.outputs
    for X, Y in [(np.zeros((3, 3)), np.zeros((3, k))), (np.zeros((3, 2)), np.zeros((3, k + 1))),
                 (np.zeros((3, 2)), np.zeros((4, k)))]:
        with pytest.raises(ValueError):
            trained.learn(X, Y)
    with pytest.raises(ValueError, match="X has 3 columns, but the model has 2"):
        trained.predict(np.zeros((1, 3)))


def test_failed_save_raises(folder, trained):
    with pytest.raises(OSError, match="could not write model file"):
        trained.save(os.path.join(folder, "missing", "model"))


def test_models_learn_in_threads_as_one_after_another(learner):
    assert_threads_learn_as_one_after_another(lambda: learner.make(**learner.settings),
                                              [learner.samples(seed) for seed in (3, 4)],
                                              learner.grid, learner.counts)


# Samples that are not finite (or, for the sparse-spectrum learner, overflow its sums), with
# the message, and a query that is not a number with its message.
NON_FINITE = {
    "lwpr": [([[0.1, float("nan")]], [[1.0]], r"X\[0, 1\] is nan"),
             ([[0.1, 0.2], [0.3, 0.4]], [[1.0], [float("-inf")]], r"Y\[1, 0\] is -inf")],
    "ssgp": [([[0.1, float("nan")]], [[1.0, 0.0]], r"X\[0, 1\] is nan"),
             ([[0.1, 0.2]], [[float("inf"), 0.0]], r"Y\[0, 0\] is inf"),
             ([[0.1, 0.2]], [[0.0, 1e308]], r"Y\[0, 1\] is 1e\+308")],
}


@pytest.mark.parametrize("learner, X, Y, message",
                         [(name,) + case for name in NON_FINITE for case in NON_FINITE[name]],
                         indirect=["learner"])
def test_non_finite_sample_or_query_raises_and_leaves_the_model(folder, learner, trained, X, Y,
                                                               message):
    before = trained.predict(learner.grid)
    with pytest.raises(ValueError, match=message):
        trained.learn(np.array(X), np.array(Y))
    with pytest.raises(ValueError, match=r"X\[1, 0\] is nan"):
        trained.predict(np.array([[0.0, 0.0], [float("nan"), 0.0]]))
    np.testing.assert_array_equal(trained.predict(learner.grid), before)
    path = os.path.join(folder, "kept")
    trained.save(path)
    np.testing.assert_array_equal(learner.make.load(path).predict(learner.grid), before)


# LWPR alone.

@pytest.fixture
def lwpr_trained(folder):
    """The cross function learned by the program and by the module, as LWPR."""
    X, Y = Lwpr.samples()
    train_with_program(folder, X, Y, "program_model", ["-nolog"] + Lwpr.options)
    model = invdyn.Lwpr(**Lwpr.settings)
    model.learn(X, Y)
    return model


def test_lwpr_settings_reach_the_learner_and_config_files_do_not(folder, monkeypatch):
    work_beside_config(folder, monkeypatch, "w_gen = 0.7\nR = 5\n")
    # three inputs: a field has at most as many projections as inputs
    m = invdyn.Lwpr(verbosity=0, R=3, blend=False, norm=[2.0, 4.0, 1.0])
    np.testing.assert_array_equal(m.normalization, [2.0, 4.0, 1.0])  # norm alone implies useNorm
    m.learn(np.array([[0.2, 0.4, 0.1]]), np.array([[1.0]]))
    m.save("model")
    text = read("model")
    header = text[text.index("parameters:"):text.index("normalization:")].split()
    # parameters: inDim outDim w_gen w_prune cut_off updateD add_proj <initD> ... R alpha gamma blend
    assert header[1:4] == ["3", "1", "0.2"]  # w_gen of the configuration file not taken
    assert header[-4:] == ["3", "0.01", "1e-06", "0"]


def test_lwpr_numpy_scalars_are_settings_as_python_numbers(folder):
    files = []
    for settings in [dict(verbosity=0, R=3, w_gen=0.25, updateD=False),
                     dict(verbosity=np.int32(0), R=np.int64(3), w_gen=np.float32(0.25),
                          updateD=np.bool_(False))]:
        m = invdyn.Lwpr(**settings)
        m.learn(np.array([[0.5, 0.5, 0.5]]), np.array([[1.0]]))
        m.save(os.path.join(folder, "model"))
        files.append(read(os.path.join(folder, "model")))
    assert files[0] == files[1]
    assert " 3 1 0.25 0.9 0 0 1 " in files[0]


def test_lwpr_divisors_that_do_not_fit_the_inputs_halt():
    m = invdyn.Lwpr(verbosity=0, norm=[1.0, 1.0, 1.0])
    with pytest.raises(invdyn.Halt,
                       match="^CHECK failed: normalization doesn't have same dimensionality as input$"):
        m.learn(np.zeros((2, 2)), np.zeros((2, 1)))


def test_lwpr_failed_save_keeps_the_previous_model(folder, lwpr_trained):
    # the model is written beside the target first: when that fails, the old model stays
    path = os.path.join(folder, "model")
    lwpr_trained.save(path)
    os.mkdir(path + ".tmp")
    with pytest.raises(OSError, match="could not write model file `%s'" % re.escape(path)):
        invdyn.Lwpr(verbosity=0).save(path)
    assert invdyn.Lwpr.load(path).receptive_fields == lwpr_trained.receptive_fields


def test_lwpr_saved_model_predicts_and_gives_variances_bit_for_bit(folder, lwpr_trained):
    path = os.path.join(folder, "again")
    lwpr_trained.save(path)
    loaded = invdyn.Lwpr.load(path)
    P, V = lwpr_trained.predict(Lwpr.grid, variance=True)
    Q, W = loaded.predict(Lwpr.grid, variance=True)
    np.testing.assert_array_equal(Q, P)
    np.testing.assert_array_equal(W, V)
    assert np.sum(np.isfinite(V) & (V > 0)) > 100


# The sparse-spectrum learner alone.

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
def test_ssgp_refused_settings_halt_with_the_learners_message(settings, at_learn, message):
    with pytest.raises(invdyn.Halt) as raised:
        invdyn.Ssgp(**settings).learn(np.zeros((2, 2)), np.zeros((2, 1)))
    assert str(raised.value) == message
    if at_learn:
        assert invdyn.Ssgp(**settings).features == 0


def test_ssgp_one_length_scale_for_all_inputs_and_config_files_not_read(folder, monkeypatch):
    work_beside_config(folder, monkeypatch, "ssgp_features = 7\nssgp_seed = 9\n")
    X, Y = Ssgp.samples(points=50)
    models = [invdyn.Ssgp(ssgp_features=40, ssgp_length_scales=scales)
              for scales in (0.5, [0.5, 0.5], np.array([0.5, 0.5]))]
    for m in models:
        m.learn(X, Y)
        assert m.features == 40
    for m in models[1:]:
        np.testing.assert_array_equal(m.predict(Ssgp.grid), models[0].predict(Ssgp.grid))
    models[0].save("model")
    assert "\nseed 1\n" in read("model")  # the default, not the configuration file's


def test_ssgp_unlearned_model_neither_predicts_nor_saves(folder):
    fresh = invdyn.Ssgp()
    with pytest.raises(ValueError, match="learned nothing yet"):
        fresh.predict(np.zeros((1, 2)))
    with pytest.raises(ValueError, match="learned nothing yet"):
        fresh.save(os.path.join(folder, "fresh"))
    assert not os.path.exists(os.path.join(folder, "fresh"))


def test_ssgp_program_reports_its_features(folder):
    X, Y = Ssgp.samples()
    p = train_with_program(folder, X, Y, "program_model", ["-nolog"] + Ssgp.options)
    assert p.stdout == "trained on 800 samples: 120 120 features\n"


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


def test_lwpr_with_more_outputs_than_initd_slices_says_so():
    # the default initD serves up to three outputs; a fourth output is a setting to give
    model = invdyn.Lwpr(verbosity=0)
    rows = np.random.default_rng(1).random((20, 3))
    with pytest.raises(invdyn.Halt, match=r"setting `initD' has 3 slices \(the default\), "
                                          r"one per output: output 3 has none"):
        model.learn(rows, rows[:, [0, 1, 2, 0]])
