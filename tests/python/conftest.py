"""Shared pieces of the module's tests: where the build and the sources are, and
running the build's programs in a folder."""

import os
import subprocess

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("QV_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
BINARY_DIR = os.environ.get("QV_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))


def program(name):
    """Path of a program of the build."""
    return os.path.join(BINARY_DIR, name)


def run_program(name, args, cwd):
    """Runs a program of the build in cwd; returns the completed process (text output)."""
    return subprocess.run([program(name)] + [str(a) for a in args], cwd=cwd,
                          capture_output=True, text=True, timeout=120)


def write_rows(path, rows):
    """Writes a 2-D array one row per line, with every digit of each double."""
    with open(path, "w") as f:
        for row in rows:
            f.write(" ".join("%.17g" % x for x in row) + "\n")


def halt_message(stderr):
    """The message of the check frame on a program's standard error."""
    lines = stderr.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("HALT:"))
    text = "\n".join(lines[start + 1:])
    assert text.startswith(" --- ") and text.endswith(" --- "), stderr
    return text[len(" --- "):-len(" --- ")]


@pytest.fixture
def folder(tmp_path):
    """A fresh folder for files, as a string."""
    return str(tmp_path)
