"""invdyn.run holds its folder as the program does: one folder, one run."""

import os
import shutil
import subprocess
import threading
import time

import pytest

import invdyn
from conftest import SOURCE_DIR, halt_message, program, run_program

# In the folder it is given: a module whose run copies the folder unless told otherwise is told.
IN_PLACE = {"in_place": True} if "in_place" in (invdyn.run.__doc__ or "") else {}


def copy_of_arm3(folder):
    path = os.path.join(folder, "arm3")
    shutil.copytree(os.path.join(SOURCE_DIR, "examples", "arm3"), path)
    return path


def wait_for(path, seconds=60):
    """Waits until the file exists and has text."""
    end = time.monotonic() + seconds
    while not (os.path.exists(path) and os.path.getsize(path) > 0):
        assert time.monotonic() < end, path
        time.sleep(0.05)


def test_run_in_a_running_programs_folder_raises_halt_naming_it(folder):
    path = copy_of_arm3(folder)
    running = subprocess.Popen([program("invdyn"), "-nolog", "-gui", "0", "-verbosity", "0",
                                "-simulation_length", "1000000"], cwd=path,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(os.path.join(path, "test_mse"))
        with pytest.raises(invdyn.Halt) as stopped:
            invdyn.run(path, simulation_length=300, verbosity=0, **IN_PLACE)
        assert ("the folder `%s' is in use by another run (process %d)"
                % (os.path.realpath(path), running.pid)) in str(stopped.value)
    finally:
        running.terminate()
        running.wait(timeout=60)
    # the interpreter lives on, and the folder takes the next run once the program has ended
    result = invdyn.run(path, simulation_length=300, verbosity=0, **IN_PLACE)
    assert result.status == 0


def test_program_in_a_running_modules_folder_stops_naming_this_process(folder):
    path = copy_of_arm3(folder)
    outcome = {}

    def experiment():
        outcome["result"] = invdyn.run(path, simulation_length=30000, verbosity=0, **IN_PLACE)

    worker = threading.Thread(target=experiment)
    worker.start()
    try:
        wait_for(os.path.join(path, "movement_data"))
        p = run_program("invdyn", ["-nolog", "-gui", "0", "-simulation_length", "300"], path)
    finally:
        worker.join()
    assert p.returncode == 2, p.stderr
    assert halt_message(p.stderr).startswith(
        "the folder `%s' is in use by another run (process %d)"
        % (os.path.realpath(path), os.getpid()))
    assert outcome["result"].status == 0
