# The two set-up commands of the README:
#   make run   - installs what is missing, builds, and runs the default experiment
#   make test  - installs what is missing, builds, and runs the whole test suite
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench clean fuzz

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run-default.sh $(BUILD) $(ARGS)

# Tests that open windows need a display: without one the suite runs under a virtual X server.
XVFB = $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1024x768x24")

test: build
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS)

# Builds the fuzzing harnesses (clang) and runs each for FUZZ_SECONDS seconds.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-fuzz-deps.sh
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh build-fuzz

clean:
	rm -rf $(BUILD)
