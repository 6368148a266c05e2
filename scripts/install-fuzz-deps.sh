#!/usr/bin/env bash
# Installs the Debian packages of the fuzzing build (clang 14 with its sanitizer and
# libFuzzer runtimes, and what the readers' headers need) when they are missing.
exec "$(dirname "$0")/install-deps.sh" clang-14 libclang-rt-14-dev cmake pkg-config libode-dev \
  liburdfdom-dev libassimp-dev libtinyxml2-dev
