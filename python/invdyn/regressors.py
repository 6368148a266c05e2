"""Estimators in the scikit-learn style on the two learners: LwprRegressor and SsgpRegressor.

They keep scikit-learn's conventions (the parameters of __init__ stored as given and read
back by get_params, set_params, fit returning self, what fit learns in attributes ending
in "_", predict(X, return_std=False), score as R^2, partial_fit for online learning)
without importing scikit-learn, so that the package does not need it.
"""

import inspect
import os
import sys
import tempfile
import warnings

import numpy as np

from . import _invdyn


class NotFittedError(ValueError, AttributeError):
    """predict or score before fit (from the same two classes as scikit-learn's)."""


def _not_fitted_error():
    """The class of the error predict raises before fit: NotFittedError, which also derives
    from scikit-learn's NotFittedError once the caller has imported scikit-learn (the
    package does not import it), so that either name catches it."""
    theirs = getattr(sys.modules.get("sklearn.exceptions"), "NotFittedError", None)
    if theirs is None:
        return NotFittedError
    if theirs not in _NOT_FITTED:
        _NOT_FITTED[theirs] = type("NotFittedError", (NotFittedError, theirs),
                                   {"__module__": __name__, "__doc__": NotFittedError.__doc__})
    return _NOT_FITTED[theirs]


# scikit-learn's NotFittedError class -> the class that derives from it and ours
_NOT_FITTED = {}


# one sample per row: the shape scikit-learn asks for, and how to get it
_RESHAPE = ("Reshape your data either using array.reshape(-1, 1) if your data has a single "
            "feature or array.reshape(1, -1) if it contains a single sample.")


def _dense(value, name):
    """value as an array of doubles; a sparse matrix, complex numbers or values that are
    not numbers are refused (TypeError or ValueError naming the argument)."""
    if value is None:
        raise ValueError("requires y to be passed, but the target y is None" if name == "y"
                         else "requires %s to be passed, but it is None" % name)
    if hasattr(value, "tocsr") or type(value).__module__.startswith("scipy.sparse"):
        raise TypeError("%s is a sparse matrix: the learners need dense data "
                        "(%s.toarray())" % (name, name))
    a = np.asarray(value)
    if np.iscomplexobj(a):
        raise ValueError("Complex data not supported: %s holds complex numbers" % name)
    return np.asarray(a, dtype=np.float64)


def _finite(a, name):
    """Raises ValueError when a holds NaN or an infinity."""
    if not np.isfinite(a).all():
        raise ValueError("Input %s contains NaN or infinity." % name)


def _inputs(X, width=None):
    """The rows of X as a 2-D array of doubles, with width columns when width is given."""
    X = _dense(X, "X")
    if X.ndim != 2:
        raise ValueError("Expected 2D array, got %dD array instead: X of shape %s. %s"
                         % (X.ndim, X.shape, _RESHAPE))
    if X.shape[0] < 1:
        raise ValueError("Found array with 0 sample(s) (shape=%s) while a minimum of 1 is "
                         "required." % (X.shape,))
    if X.shape[1] < 1:
        raise ValueError("Found array with 0 feature(s) (shape=%s) while a minimum of 1 is "
                         "required." % (X.shape,))
    if width is not None and X.shape[1] != width:
        raise ValueError("X has %d features, but the model was fitted on %d"
                         % (X.shape[1], width))
    _finite(X, "X")
    return X


def _targets(y, rows):
    """The targets y as rows x outputs, and whether y was 1-D (one target per sample)."""
    y = _dense(y, "y")
    if y.ndim not in (1, 2):
        raise ValueError("y must be 1-D (one target per sample) or 2-D (samples x outputs), "
                         "not of shape %s" % (y.shape,))
    single = y.ndim == 1
    Y = y.reshape(-1, 1) if single else y
    if Y.shape[0] != rows:
        raise ValueError("X has %d samples, but y has %d" % (rows, Y.shape[0]))
    if Y.shape[1] < 1:
        raise ValueError("y has 0 outputs")
    _finite(Y, "y")
    return Y, single


def r2_score(y, prediction, sample_weight=None):
    """The coefficient of determination 1 - SS_res / SS_tot of each output (1 where both
    are 0, 0 where only SS_tot is), averaged over the outputs."""
    Y = np.asarray(y, dtype=np.float64).reshape(len(y), -1)
    P = np.asarray(prediction, dtype=np.float64).reshape(Y.shape)
    w = np.ones(len(Y)) if sample_weight is None else np.asarray(sample_weight, np.float64)
    w = w.reshape(-1, 1)
    mean = (w * Y).sum(0) / w.sum()
    residual = (w * (Y - P) ** 2).sum(0)
    total = (w * (Y - mean) ** 2).sum(0)
    r2 = np.where(total > 0, 1 - residual / np.where(total > 0, total, 1),
                  np.where(residual > 0, 0.0, 1.0))
    return float(r2.mean())


class _Regressor:
    """What both regressors share: parameters, validation, prediction, score, pickling.
    A regressor defines __init__ (its parameters), _make(inputs, outputs) (a new learner)
    and _train(X, Y) (what fit does with the learner)."""

    _estimator_type = "regressor"

    @classmethod
    def _get_param_names(cls):
        """The names of the parameters of __init__, sorted."""
        signature = inspect.signature(cls.__init__)
        return sorted(p.name for p in signature.parameters.values()
                      if p.name != "self" and p.kind != p.VAR_KEYWORD)

    def get_params(self, deep=True):
        """The parameters as given to __init__ or set_params."""
        return {name: getattr(self, name) for name in self._get_param_names()}

    def set_params(self, **params):
        """Sets the named parameters (they take effect at the next fit); returns self."""
        valid = self._get_param_names()
        for name, value in params.items():
            if name not in valid:
                raise ValueError("Invalid parameter %r for estimator %s. Valid parameters "
                                 "are: %s." % (name, type(self).__name__, valid))
            setattr(self, name, value)
        return self

    def __repr__(self):
        """The class and the parameters that differ from their defaults."""
        signature = inspect.signature(type(self).__init__)
        changed = []
        for name in self._get_param_names():
            value, default = getattr(self, name), signature.parameters[name].default
            if not (value is default or (type(value) is type(default) and value == default)):
                changed.append("%s=%r" % (name, value))
        return "%s(%s)" % (type(self).__name__, ", ".join(changed))

    def _more_tags(self):
        """Several outputs at once are learned as one model."""
        return {"multioutput": True}

    def fit(self, X, y):
        """Learns the samples (rows of X, y of one target per row or rows x outputs) in a
        new model; returns self."""
        X, Y = self._start(X, y)
        self._train(X, Y)
        return self

    def _start(self, X, y):
        """The checked rows of X and y, with a new model of their widths; returns X, Y."""
        X = _inputs(X)
        Y, single = _targets(y, X.shape[0])
        self.model_ = self._make(X.shape[1], Y.shape[1])
        self.n_features_in_ = X.shape[1]
        self.n_outputs_ = Y.shape[1]
        self._single_target = single
        return X, Y

    def partial_fit(self, X, y):
        """Learns the samples once each, in order, on top of what the model has learned (the
        first call makes the model); returns self."""
        if not hasattr(self, "model_"):
            X, Y = self._start(X, y)
        else:
            X = _inputs(X, self.n_features_in_)
            Y, _ = _targets(y, X.shape[0])
            if Y.shape[1] != self.n_outputs_:
                raise ValueError("y has %d outputs, but the model learns %d"
                                 % (Y.shape[1], self.n_outputs_))
        self.model_.learn(X, Y)
        return self

    def _fitted(self):
        """Raises NotFittedError before the first fit or partial_fit."""
        if not hasattr(self, "model_"):
            raise _not_fitted_error()("This %s instance is not fitted yet: call fit or partial_fit "
                                 "first." % type(self).__name__)

    def predict(self, X, return_std=False):
        """The predictions of the rows of X (1-D when the model was fitted on a 1-D y, else
        rows x outputs); with return_std also the standard deviation of each prediction,
        the square root of the learner's variance."""
        self._fitted()
        X = _inputs(X, self.n_features_in_)
        if not return_std:
            P = self.model_.predict(X)
            return P[:, 0] if self._single_target else P
        P, V = self.model_.predict(X, variance=True)
        S = np.sqrt(V)
        return (P[:, 0], S[:, 0]) if self._single_target else (P, S)

    def score(self, X, y, sample_weight=None):
        """R^2 of the predictions of X against y (averaged over the outputs)."""
        return r2_score(y, self.predict(X), sample_weight)

    # Pickling: the learner goes through its model file, whose numbers read back exactly.
    def __getstate__(self):
        """The attributes, with the learner as the text of its model file."""
        state = self.__dict__.copy()
        if "model_" in state:
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "model")
                state["model_"].save(path)
                with open(path) as f:
                    state["model_"] = f.read()
        return state

    def __setstate__(self, state):
        """The attributes, with the learner read back from its model file's text."""
        state = dict(state)
        if "model_" in state:
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "model")
                with open(path, "w") as f:
                    f.write(state["model_"])
                state["model_"] = self._load(path)
        self.__dict__.update(state)


def _given(**settings):
    """The settings that are not None (None leaves the learner's own default)."""
    return {tag: value for tag, value in settings.items() if value is not None}


class LwprRegressor(_Regressor):
    """LWPR (Locally Weighted Projection Regression) as a scikit-learn regressor.

    init_d: the initial distance metric of a new receptive field: a number (that multiple of
        the identity), the diagonal (one number per input), an inputs x inputs matrix, or the
        learner's initD (one such slice per output, 3-D); "auto" (the default) is
        100 / inputs^2, meant for standardised inputs (e.g. after StandardScaler): 25 for two
        inputs, so that a receptive field spans about 0.2 standard deviations of each input
        (the learner's own 0.1 makes one receptive field cover all such data: one linear fit).
    passes: fit learns the samples this many times, in a new random order each time
        (random_state); partial_fit learns them once, in the order given.
    alpha, w_gen, w_prune, init_lambda, tau_lambda, final_lambda, meta, meta_rate, update_d:
        the learner's settings of those names (update_d: updateD); None keeps its default.
    threads: the learner's worker threads (None: its default).
    """

    def __init__(self, init_d="auto", passes=5, shuffle=True, random_state=None, alpha=None,
                 w_gen=None, w_prune=None, init_lambda=None, tau_lambda=None,
                 final_lambda=None, meta=None, meta_rate=None, update_d=None, threads=None):
        self.init_d = init_d
        self.passes = passes
        self.shuffle = shuffle
        self.random_state = random_state
        self.alpha = alpha
        self.w_gen = w_gen
        self.w_prune = w_prune
        self.init_lambda = init_lambda
        self.tau_lambda = tau_lambda
        self.final_lambda = final_lambda
        self.meta = meta
        self.meta_rate = meta_rate
        self.update_d = update_d
        self.threads = threads

    def _init_d(self, inputs, outputs):
        """The initD array of init_d for the numbers of inputs and outputs: one slice per
        output (a number or a matrix is the same for every output)."""
        if isinstance(self.init_d, str):
            if self.init_d != "auto":
                raise ValueError("init_d must be a number, an array or \"auto\", not %r"
                                 % self.init_d)
            return np.full((outputs, 1, 1), 100.0 / inputs ** 2)
        d = np.asarray(self.init_d, dtype=np.float64)
        if d.ndim > 2:
            return d
        return np.tile(d.reshape((1,) * (2 - d.ndim) + d.shape)[None], (outputs, 1, 1))

    def _make(self, inputs, outputs):
        """A new LWPR model of the parameters."""
        return _invdyn.Lwpr(verbosity=0, initD=self._init_d(inputs, outputs), **_given(
            alpha=self.alpha, w_gen=self.w_gen, w_prune=self.w_prune,
            init_lambda=self.init_lambda, tau_lambda=self.tau_lambda,
            final_lambda=self.final_lambda, meta=self.meta, meta_rate=self.meta_rate,
            updateD=self.update_d, threads=self.threads))

    @staticmethod
    def _load(path):
        """The LWPR model of a model file."""
        return _invdyn.Lwpr.load(path)

    def _train(self, X, Y):
        """passes times over the samples (each time in a new order when shuffling); warns
        when training ends with one receptive field per output."""
        if not (isinstance(self.passes, (int, np.integer)) and self.passes >= 1):
            raise ValueError("passes must be a whole number from 1 on, not %r" % (self.passes,))
        rng = np.random.default_rng(self.random_state) if self.shuffle else None
        for _ in range(self.passes):
            order = rng.permutation(len(X)) if rng is not None else slice(None)
            self.model_.learn(X[order], Y[order])
        if all(count == 1 for count in self.model_.receptive_fields):
            warnings.warn("training ended with one receptive field per output: init_d is too "
                          "small for the scale of the inputs; standardise them (StandardScaler) "
                          "and keep init_d=\"auto\", or raise init_d", UserWarning, stacklevel=3)


class SsgpRegressor(_Regressor):
    """The sparse-spectrum Gaussian process as a scikit-learn regressor.

    features: the number of random features (the learner's ssgp_features, 500 when None).
    length_scales: one length scale for every input or one per input (ssgp_length_scales,
        1 when None: suited to standardised inputs).
    noise: the noise variance (ssgp_noise, 1e-4 when None).
    forgetting: the forgetting factor of online learning (ssgp_forgetting, 1 when None).
    random_state: the seed of the features (ssgp_seed, 1 when None); fit is exact in one
        pass, so it learns every sample once.
    """

    def __init__(self, features=None, length_scales=None, noise=None, forgetting=None,
                 random_state=None):
        self.features = features
        self.length_scales = length_scales
        self.noise = noise
        self.forgetting = forgetting
        self.random_state = random_state

    def _seed(self):
        """The features' seed of random_state: None, a whole number, or a numpy generator."""
        seed = self.random_state
        if seed is None or isinstance(seed, (int, np.integer)):
            return seed
        if isinstance(seed, np.random.RandomState):
            return int(seed.randint(0, 2 ** 31 - 1))
        if isinstance(seed, np.random.Generator):
            return int(seed.integers(0, 2 ** 31 - 1))
        raise ValueError("random_state must be None, a whole number or a numpy random "
                         "generator, not %r" % (seed,))

    def _make(self, inputs, outputs):
        """A new sparse-spectrum model of the parameters (its features drawn at the first learn)."""
        return _invdyn.Ssgp(**_given(
            ssgp_features=self.features, ssgp_length_scales=self.length_scales,
            ssgp_noise=self.noise, ssgp_forgetting=self.forgetting, ssgp_seed=self._seed()))

    @staticmethod
    def _load(path):
        """The sparse-spectrum model of a model file."""
        return _invdyn.Ssgp.load(path)

    def _train(self, X, Y):
        """Every sample once, in order."""
        self.model_.learn(X, Y)
