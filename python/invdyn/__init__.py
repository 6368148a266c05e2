"""invdyn: online learning of a robot arm's inverse dynamics.

The compiled module's learners (Lwpr, Ssgp), the simulated arm (Arm), the whole
experiment (run) and the exception a halt becomes (Halt), with estimators in the
scikit-learn style (LwprRegressor, SsgpRegressor) on top of the learners.
"""

from . import _invdyn
from ._invdyn import *  # noqa: F401,F403  (every public name of the compiled module)
from ._invdyn import Halt, __version__  # noqa: F401
from .regressors import LwprRegressor, NotFittedError, SsgpRegressor

# the compiled module's names and the package's own
__all__ = sorted([name for name in vars(_invdyn) if not name.startswith("_")] +
                 ["LwprRegressor", "NotFittedError", "SsgpRegressor"])
