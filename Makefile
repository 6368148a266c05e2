# The two set-up commands of the README:
#   make run   - installs what is missing, builds, and runs the default experiment
#   make test  - installs what is missing, builds, and runs the whole test suite: the tests,
#                the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer,
#                and every fuzz target for FUZZ_TEST_RUNS inputs from a fixed seed, so that
#                a run of the suite finds what every other run of it finds
# make check runs only the first of the three.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run check test test-sanitized test-fuzz clean fuzz screenshot settings-document figures

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) > /dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# make run EXAMPLE=arm7 runs examples/arm7 (any folder of examples/: arm7, wam, kr5, mesh)
# instead of the default arm3.
EXAMPLE ?= arm3
run: build
	EXAMPLE=$(EXAMPLE) scripts/run-default.sh $(BUILD) $(ARGS)

# docs/settings.md: every setting, written from the settings tables.
settings-document: build
	$(BUILD)/invdyn --settings-document > docs/settings.md

# docs/view.png: the view of a default run, grabbed from the screen of a virtual X server.
screenshot: build
	scripts/screenshot.sh $(BUILD)

# Every picture and generated table of the README and docs/, from fresh runs in runs/figures
# (a few minutes).
figures: build
	scripts/figures.sh $(BUILD)

# Tests that open windows need a display: without one the suite runs under a virtual X server.
XVFB = $(if $(DISPLAY),,$(CURDIR)/scripts/with-xvfb.sh)

# Every test runs once: a failure is a failure, also on a loaded machine.
check: build
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS)

test-sanitized: deps
	JOBS=$(JOBS) scripts/test-sanitized.sh $(BUILD)-asan

FUZZ_TEST_RUNS ?= 40000
test-fuzz:
	@scripts/install-fuzz-deps.sh
	FUZZ_RUNS=$(FUZZ_TEST_RUNS) FUZZ_SECONDS=300 FUZZ_SEED=1 scripts/fuzz.sh $(BUILD)-fuzz

test: check test-sanitized test-fuzz

# Builds the fuzzing harnesses (clang) and runs each for FUZZ_SECONDS seconds.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-fuzz-deps.sh
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh build-fuzz

clean:
	rm -rf $(BUILD)
