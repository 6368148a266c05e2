"""invdyn.run: the whole experiment in this process, against the program's own run."""

import os
import re
import shutil
import signal

import numpy as np
import pytest

import invdyn
from conftest import SOURCE_DIR, run_program

# A short schedule: two evaluations, model-based control in the second iteration.
SCHEDULE = dict(simulation_length=8000, switch_to_model_based=4000, gains_p=[20, 300, 80])


def copy_of_arm3(folder, name):
    path = os.path.join(folder, name)
    shutil.copytree(os.path.join(SOURCE_DIR, "examples", "arm3"), path)
    return path


def options(settings):
    """The program's options for the settings."""
    words = []
    for tag, value in settings.items():
        text = "[%s]" % " ".join(str(v) for v in value) if isinstance(value, list) else str(value)
        words += ["-" + tag, text]
    return words


def test_run_reports_what_the_program_reports(folder):
    program_folder = copy_of_arm3(folder, "program")
    p = run_program("invdyn", ["-gui", "0", "-nolog"] + options(SCHEDULE), program_folder)
    assert p.returncode == 0, p.stderr
    with open(os.path.join(program_folder, "report")) as f:
        report = f.read()
    nmse = [[float(x) for x in block.split()]
            for block in re.findall(r"nMSE of inverse model:\n<1:3 ([^>]*)>", report)]
    assert len(nmse) == 2

    here = os.getcwd()
    handler = signal.getsignal(signal.SIGINT)
    result = invdyn.run(copy_of_arm3(folder, "module"), **SCHEDULE)
    assert (os.getcwd(), signal.getsignal(signal.SIGINT)) == (here, handler)

    assert result.status == 0
    assert [r["iteration"] for r in result.reports] == [1, 2]
    for r, expected in zip(result.reports, nmse):
        np.testing.assert_array_equal(r["nmse"], expected)
    assert max(nmse[-1]) < 0.2  # the model did learn
    assert result.report == report
    # the data files as arrays, as the program wrote them
    for name in ["train_inputs", "train_targets", "test_nmse", "movement_data"]:
        np.testing.assert_array_equal(getattr(result, name),
                                      np.loadtxt(os.path.join(program_folder, name), ndmin=2))
    assert result.train_inputs.shape[1] == 9 and result.movement_data.shape == (8002, 39)
    assert result.model.receptive_fields == result.reports[-1]["receptive_fields"]


def test_failed_run_raises_and_leaves_the_interpreter_as_it_was(folder):
    here = os.getcwd()
    with pytest.raises(ValueError, match="could not enter the run folder"):
        invdyn.run(os.path.join(folder, "missing"))
    with pytest.raises(invdyn.Halt, match="^setting `step' must be positive, not -0.01$"):
        invdyn.run(copy_of_arm3(folder, "bad"), step=-0.01)
    assert os.getcwd() == here
    # the run's configuration file is not read by later models
    m = invdyn.Lwpr(verbosity=0)
    m.learn(np.zeros((1, 9)), np.zeros((1, 3)))
    assert m.receptive_fields == [1, 1, 1]
    m.save(os.path.join(folder, "m"))
    with open(os.path.join(folder, "m")) as f:
        assert re.search(r"parameters: 9 3 0.2 [^<]*<3:3,1,1\s+0.1\s+0.1\s+0.1\s+>", f.read())
