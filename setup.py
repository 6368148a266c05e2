"""Builds the Python package invdyn: CMake compiles the module invdyn._invdyn (that target
alone, with its libraries), setuptools places it beside the pure-Python files of
python/invdyn/. Offline, with Debian's setuptools:

    python3 -m venv --system-site-packages v && v/bin/pip install --no-build-isolation .
"""

import os
import re
import shutil
import subprocess
import sys
from glob import glob

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The version of the top CMakeLists.txt's project(), the one --version prints."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        found = re.search(r"project\(invdyn VERSION ([0-9][0-9.]*)", f.read())
    if not found:
        sys.exit("CMakeLists.txt names no project version")
    return found.group(1)


class CMakeExtension(Extension):
    """An extension module that CMake builds as one target of the project."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class BuildWithCMake(build_ext):
    """Configures the project for the running interpreter, builds the module's target and
    copies the module to where setuptools expects the extension."""

    def build_extension(self, ext):
        # one CMake build per interpreter version, kept between installations (build-*/ is not
        # tracked): a second installation, editable or not, compiles only what changed
        build = os.path.join(ROOT, "build-pip", "cmake-%d.%d" % sys.version_info[:2])
        os.makedirs(build, exist_ok=True)
        # the module only: no tests, no benchmarks; the interpreter that runs this installation
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                               "-DQV_BUILD_TESTS=OFF", "-DQV_BUILD_BENCH=OFF",
                               "-DQV_PYTHON=" + sys.executable])
        command = ["cmake", "--build", build, "--target", ext.target]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            command += ["-j", str(os.cpu_count() or 1)]
        subprocess.check_call(command)
        built = glob(os.path.join(build, "python", "invdyn", "_invdyn*.so"))
        if len(built) != 1:
            sys.exit("the build made %d compiled modules, not one: %s" % (len(built), built))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    packages=["invdyn"],
    package_dir={"": "python"},
    ext_modules=[CMakeExtension("invdyn._invdyn", "invdyn_python")],
    cmdclass={"build_ext": BuildWithCMake},
    options={"build": {"build_base": "build-pip"}},
)
