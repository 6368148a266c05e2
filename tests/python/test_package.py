"""The package as a user installs it: pip into a fresh virtual environment (with the system's
site packages, offline, without build isolation), then imported from another folder."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR, run_program

# what a clone holds besides the sources: builds, runs, the repository, pip's leftovers
NOT_IN_A_CLONE = {".git", "build", "runs"}


def clone_of_sources(destination):
    """A copy of the source tree without builds, as a fresh clone has it."""
    def ignored(folder, names):
        skip = {n for n in names if n.endswith(".egg-info") or n.startswith("_invdyn")}
        if os.path.samefile(folder, SOURCE_DIR):
            skip |= {n for n in names if n in NOT_IN_A_CLONE or n.startswith("build-")}
        return skip
    shutil.copytree(SOURCE_DIR, destination, ignore=ignored, symlinks=True)


def run(command, cwd, env=None):
    """Runs command in cwd; the finished process, which must have succeeded."""
    p = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=1200, env=env)
    assert p.returncode == 0, "%s\n%s\n%s" % (" ".join(command), p.stdout[-3000:], p.stderr[-3000:])
    return p


def fresh_environment(folder):
    """A new virtual environment in folder with the system's site packages; its interpreter."""
    run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", folder], cwd="/")
    return os.path.join(folder, "bin", "python")


# a small learning whose prediction the installed module and the build's must agree on
LEARN = ("import invdyn, numpy as np; m = invdyn.Lwpr(verbosity=0); "
         "X = np.linspace(-1, 1, 40).reshape(20, 2); m.learn(X, X[:, :1] ** 2 + X[:, 1:]); "
         "p = m.predict([0.3, -0.2])[0]; ")
IMPORT = LEARN + ("print(invdyn.__version__); print(invdyn.__file__); "
                  "print(invdyn._invdyn.__file__); print(repr(p))")


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    """One copy of the sources for both installations (the second compiles only what changed)."""
    folder = tmp_path_factory.mktemp("clone") / "source"
    clone_of_sources(folder)
    return folder


@pytest.mark.parametrize("editable", [False, True], ids=["install", "editable"])
def test_pip_installs_a_package_that_imports_from_another_folder(tmp_path_factory, source,
                                                                editable):
    top = tmp_path_factory.mktemp("package")
    elsewhere = top / "elsewhere"
    elsewhere.mkdir()
    python = fresh_environment(str(top / "venv"))
    # offline: no index is asked
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               CMAKE_BUILD_PARALLEL_LEVEL=os.environ.get("JOBS", "6"))
    env.pop("PYTHONPATH", None)
    install = [python, "-m", "pip", "install", "--no-build-isolation"] + (["-e"] if editable else [])
    run(install + ["."], cwd=str(source), env=env)
    lines = run([python, "-c", IMPORT], cwd=str(elsewhere), env=env).stdout.splitlines()
    version, package, module, prediction = lines
    # the version --version prints: "invdyn 1.0 (commit ...)"
    assert version == run_program("invdyn", ["--version"], str(elsewhere)).stdout.split()[1]
    # the package and its compiled module from the installation, not from the build
    home = source / "python" if editable else top / "venv"
    assert os.path.commonpath([package, module, str(home)]) == str(home)
    assert os.path.dirname(module) == os.path.dirname(package)
    # the same module: the build's predicts the same, to the last bit
    built = {}
    exec(LEARN, built)
    assert prediction == repr(built["p"])
