"""invdyn.run: the whole experiment in this process, against the program's own run."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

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
    result = invdyn.run(copy_of_arm3(folder, "module"), in_place=True, **SCHEDULE)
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


def test_result_holds_the_manifest_of_each_run(folder):
    # run.json as a dictionary; the data files the manifest names with their columns; a
    # second run in this process lists only its own settings (the first one's ssgp settings
    # are not among them)
    short = dict(simulation_length=2000, iteration_length=5, start_training_at=250, verbosity=0)
    first = invdyn.run(copy_of_arm3(folder, "ssgp"), in_place=True, learner="ssgp",
                       ssgp_features=20, **short)
    second = invdyn.run(copy_of_arm3(folder, "lwpr"), in_place=True, **short)
    for result, learner in ((first, "ssgp"), (second, "lwpr")):
        m = result.manifest
        settings = {s["tag"]: s for s in m["settings"]}
        assert settings["simulation_length"] == {"tag": "simulation_length", "value": "2000",
                                                 "origin": "command line"}
        assert settings["learner"]["value"] == learner
        assert ("ssgp_features" in settings) == (learner == "ssgp")
        assert [e["iteration"] for e in m["schedule"]["evaluations"]] == \
            [r["iteration"] for r in result.reports] == [1, 2, 3, 4]
        columns = {f["name"]: f["columns"] for f in m["files"] if f["columns"] is not None}
        assert set(result.files) == {name for name in columns
                                     if os.path.exists(os.path.join(result.folder, name))}
        for name, array in result.files.items():
            if array.size:
                assert array.shape[1] == len(columns[name]), name
        assert result.movement_data.shape == (m["schedule"]["last_step"] + 2, 39)


def test_failed_run_raises_and_leaves_the_interpreter_as_it_was(folder):
    here = os.getcwd()
    with pytest.raises(ValueError, match="could not enter the run folder"):
        invdyn.run(os.path.join(folder, "missing"))
    bad = copy_of_arm3(folder, "bad")
    with pytest.raises(invdyn.Halt, match="^setting `step' must be positive, not -0.01$") as halt:
        invdyn.run(bad, in_place=True, step=-0.01)
    assert halt.value.folder == bad
    assert os.getcwd() == here
    # the run's configuration file is not read by later models
    m = invdyn.Lwpr(verbosity=0)
    m.learn(np.zeros((1, 9)), np.zeros((1, 3)))
    assert m.receptive_fields == [1, 1, 1]
    m.save(os.path.join(folder, "m"))
    with open(os.path.join(folder, "m")) as f:
        assert re.search(r"parameters: 9 3 0.2 [^<]*<3:3,1,1\s+0.1\s+0.1\s+0.1\s+>", f.read())


def folder_contents(path):
    """Every file under path (relative name: bytes)."""
    contents = {}
    for root, _, files in os.walk(path):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                contents[os.path.relpath(os.path.join(root, name), path)] = f.read()
    return contents


def test_run_works_in_a_fresh_copy_of_the_folder_unless_in_place(folder):
    source = copy_of_arm3(folder, "source")
    before = folder_contents(source)
    short = dict(simulation_length=500, verbosity=0)
    result = invdyn.run(source, **short)
    try:
        # the copy: a new folder in the temporary folder, named after the source
        assert result.status == 0
        assert os.path.dirname(result.folder) == tempfile.gettempdir()
        assert os.path.basename(result.folder).startswith("invdyn-run-source-")
        copied = folder_contents(result.folder)
        assert all(copied[name] == text for name, text in before.items())
        assert "movement_data" in copied and "inverse_model" in copied
        assert result.movement_data.shape == (502, 39)
        assert folder_contents(source) == before  # the given folder is left alone
        # a halt in the copy names the copy
        with pytest.raises(invdyn.Halt, match="must be positive") as halt:
            invdyn.run(source, step=-0.01)
        assert halt.value.folder != result.folder and os.path.isdir(halt.value.folder)
        shutil.rmtree(halt.value.folder)
    finally:
        shutil.rmtree(result.folder)
    # in place: the folder itself
    result = invdyn.run(source, in_place=True, **short)
    assert result.folder == source and result.status == 0
    assert os.path.getsize(os.path.join(source, "movement_data")) > 0


# Calls with verbosity 0, and the same with verbosity 1 to show that the output is seen.
QUIET = {
    "run": ("invdyn.run(%(folder)r, in_place=True, simulation_length=2100, verbosity=%(v)d)",
            "Saving inv model"),
    "Lwpr": ("m = invdyn.Lwpr(verbosity=%(v)d); m.learn(np.random.rand(300, 2), "
             "np.random.rand(300, 1)); m.predict(np.random.rand(5, 2)); "
             "m.save(%(folder)r + '/m'); invdyn.Lwpr.load(%(folder)r + '/m').report()",
             "saving model"),
}


@pytest.mark.parametrize("call", QUIET)
def test_verbosity_zero_writes_nothing_on_standard_output(folder, call):
    run = copy_of_arm3(folder, "arm3")
    code, loud = QUIET[call]
    outputs = []
    for v in (0, 1):
        p = subprocess.run([sys.executable, "-c", "import numpy as np, invdyn; " +
                            code % dict(folder=run, v=v)], capture_output=True, text=True,
                           timeout=300)
        assert p.returncode == 0, p.stderr
        outputs.append(p.stdout)
    assert outputs[0] == ""
    assert loud in outputs[1]
