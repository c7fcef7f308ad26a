# The front door.
#   make run    build the program, then run it (headless: a screenshot, see README)
#   make test   build, then run every test under Wine on a private display,
#               for the 32-bit and the 64-bit program, each built with GCC
#               and with Clang
#   make bench  measure the program against a bare floor program (figures only)
#   make lint   clang-format, clang-tidy, cppcheck and shellcheck
#   make package  build/package/quenzibar-VERSION-win32.zip
#   make test-debian13  make test on a clean clone, in a fresh Debian 13 root
# Each installs the Debian packages it needs on first use (as root).

# The build that run and bench use: the 32-bit GCC one unless told otherwise.
PRESET       ?= default
BUILD        := build/$(PRESET)
TEST_PRESETS := default win64 clang clang-win64
# Headless runs and benchmark runs: how long the program shows, in seconds.
RUN_SECONDS  ?= 6
# The Direct3D 9 runtime of run and bench: gl (wined3d on OpenGL), vulkan
# (wined3d on Vulkan) or dxvk; bench also takes all.
RUNTIME      ?= gl
# Headless runs: where the picture of the window goes.
SCREENSHOT   ?= build/screenshot.png

.PHONY: all deps configure build build-all run test bench lint package test-debian13 clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake --preset $(PRESET) >/dev/null

build: configure
	cmake --build --preset $(PRESET) -j2

build-all: deps
	for preset in $(TEST_PRESETS); do \
	  cmake --preset $$preset >/dev/null && cmake --build --preset $$preset -j2 || exit 1; \
	done

# Only what a run needs: the program, and the probe that finds its window.
run: configure
	cmake --build --preset $(PRESET) -j2 --target quenzibar winprobe
	RUN_SECONDS=$(RUN_SECONDS) SCREENSHOT=$(SCREENSHOT) RUNTIME=$(RUNTIME) \
	  WINPROBE=$(BUILD)/tools/winprobe.exe scripts/run.sh $(BUILD)/quenzibar.exe

# Every preset's tests run, in one Wine session, even after a failure.
# make test REPEAT=N instead runs only the end-to-end cases, each N times
# over, and stops at the first failure, which CTest names.
REPEAT ?=
CTEST_ARGS := $(if $(REPEAT),-L e2e --repeat until-fail:$(REPEAT) --stop-on-failure)
test: build-all
	scripts/wine-session.sh -- sh -c 'status=0; \
	  for preset in $(TEST_PRESETS); do \
	    ctest --preset $$preset $(CTEST_ARGS) || { status=1; $(if $(REPEAT),break,:); }; \
	  done; exit $$status'

bench: configure
	@scripts/install-deps.sh bench
	cmake --build --preset $(PRESET) -j2 --target quenzibar floor winprobe
	RUN_SECONDS=$(RUN_SECONDS) RUNTIME=$(RUNTIME) WINPROBE=$(BUILD)/tools/winprobe.exe \
	  scripts/wine-session.sh -- bench/run.sh $(BUILD)/quenzibar.exe $(BUILD)/bench/floor.exe build/bench

# clang-tidy reads the Clang build's compile database.
lint: deps
	@scripts/install-deps.sh lint
	cmake --preset clang >/dev/null
	scripts/lint.sh build/clang

# The package ships the Clang build of PRESET's architecture: it is smaller
# than GCC's and passes the same tests (see the README).
PACKAGE_PRESET := $(if $(filter %win64,$(PRESET)),clang-win64,clang)
package: deps
	cmake --preset $(PACKAGE_PRESET) >/dev/null
	cmake --build --preset $(PACKAGE_PRESET) -j2 --target quenzibar
	cpack --preset $(PACKAGE_PRESET)

test-debian13:
	@scripts/install-deps.sh debian13
	scripts/test-debian13.sh

clean:
	rm -rf build
