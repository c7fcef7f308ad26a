# The front door. `make help` prints the commands and knobs from the "##"
# comments below: a "## " line documents the target or the variable that
# follows it. Every command installs the Debian packages it needs on first
# use (as root; as another user it names them and stops).

## PRESET: the build that run, bench and soak use: default (i686, GCC), win64 (x86_64, GCC), clang, clang-win64, clang-cl or clang-cl-win64
PRESET       ?= default
## RUNTIME: the Direct3D 9 runtime of run, bench and soak: gl (wined3d on OpenGL), vulkan (wined3d on Vulkan) or dxvk; bench and soak also take all
RUNTIME      ?= gl
## RUN_SECONDS: how long a run without a display, or a benchmark run, shows the program
RUN_SECONDS  ?= 6
## SCREENSHOT: where a run without a display saves the picture of the window
SCREENSHOT   ?= build/screenshot.png
## ROUNDS: benchmark rounds, after one warm-up run of each program
ROUNDS       ?= 6
## SOAK_MINUTES: how long soak samples the program and the floor on each runtime
SOAK_MINUTES ?= 10
## REPEAT: with test or test-debian13, run only the end-to-end cases, each REPEAT times over, and stop at the first failure
REPEAT       ?=
## TEST_PRESETS: the builds that test and test-debian13 build and test, in order: presets, and windows-host (the default build with the tests a Windows host runs, here under Wine)
TEST_PRESETS ?= default win64 clang clang-win64 clang-cl clang-cl-win64 windows-host
## FLOOD_MESSAGES: how many messages the flood case posts to the program (tests/e2e/e2e.sh; default 100000)
## WINE_TIMEOUT: seconds one Windows program may run in a test (default 15 for a unit-test executable, then stopped; for an end-to-end case 60, longer for the long run, the flood and the package: the judge then fails the case, saying what it waited for, and is stopped 15 s later)
## SIGN_PKCS12: package signs every program and DLL with this PKCS#12 file's key (cmake/sign.cmake)
## SIGN_PKCS11_MODULE: or with a PKCS#11 token's key: the module, with SIGN_PKCS11_KEY (the key's URI) and SIGN_CERT (its certificate chain, PEM)
## SIGN_PASSWORD_FILE: the file that holds the PKCS#12 password or the token's PIN
## SIGN_TIMESTAMP: an RFC 3161 timestamp server for the signatures (the signed bytes then differ each time)
export RUN_SECONDS SCREENSHOT RUNTIME ROUNDS SOAK_MINUTES

BUILD        := build/$(PRESET)
# The judge, quenzibar-tests.exe: it starts the program and tells what
# Windows says of its window, for run and bench as for the tests.
JUDGE        := $(BUILD)/tests/e2e/quenzibar-tests.exe
# The builds that the release zips ship, one per architecture: the presets
# that name QUENZIBAR_PACKAGE_DIR, whose tests run the zips.
PACKAGE_PRESETS := clang clang-win64

.PHONY: all help deps configure build build-all run test bench soak lint package check-reproducible \
        test-debian13 soak-debian13 linux-workflow clean

all: build

## help: this list
help:
	@awk -f scripts/make-help.awk $(firstword $(MAKEFILE_LIST))

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

## build: build PRESET's program, tools and tests
build: configure
	@scripts/build.sh $(PRESET)

build-all: deps
	@for preset in $(TEST_PRESETS); do \
	  echo "Building $$preset"; \
	  if [ $$preset = windows-host ]; then scripts/windows-host.sh || exit 1; \
	  else cmake --preset $$preset >/dev/null && scripts/build.sh $$preset || exit 1; fi; \
	done

## run: build the program, then run it (without a display: for RUN_SECONDS, with a screenshot)
run: configure
	@scripts/build.sh $(PRESET) quenzibar quenzibar_tests
	@JUDGE=$(JUDGE) scripts/run.sh $(BUILD)/quenzibar.exe

## test: build every preset, then run all their tests under Wine; ends with a summary
test: build-all package
	@scripts/test.sh $(if $(REPEAT),--repeat $(REPEAT)) $(TEST_PRESETS)

## bench: measure the program against a bare floor program on RUNTIME (figures only)
bench: configure
	@scripts/install-deps.sh bench
	@scripts/build.sh $(PRESET) quenzibar floor quenzibar_tests
	@JUDGE=$(JUDGE) \
	  scripts/wine-session.sh -- bench/run.sh $(BUILD)/quenzibar.exe $(BUILD)/bench/floor.exe build/bench

## soak: the program and the floor side by side for SOAK_MINUTES on RUNTIME, memory and handles sampled (figures only)
soak: configure
	@scripts/install-deps.sh bench
	@scripts/build.sh $(PRESET) quenzibar quenzibar_tests d3d9_double floor
	@scripts/wine-session.sh -- bench/soak.sh $(BUILD) build/soak

## lint: clang-format, clang-tidy, cppcheck, shellcheck, and actionlint on the GitHub workflows
lint: deps
	@scripts/install-deps.sh lint
	@cmake --preset clang >/dev/null
	@scripts/lint.sh build/clang

## package: build/package/quenzibar-VERSION-win32.zip and -win64.zip, their test zips (-tests.zip), and SHA256SUMS
package: deps
	@scripts/package.sh $(PACKAGE_PRESETS)

## check-reproducible: build the package twice from this commit, in two clones, and compare the bytes
check-reproducible: deps
	@scripts/check-reproducible.sh $(PACKAGE_PRESETS)

## test-debian13: make test and make check-reproducible on a clean clone, in a fresh Debian 13 root
test-debian13:
	@scripts/install-deps.sh root
	@scripts/test-debian13.sh

## soak-debian13: make soak on a clean clone, in a fresh Debian 13 root; the figures come back in build/debian13/soak
soak-debian13:
	@scripts/install-deps.sh root
	@scripts/test-debian13.sh soak

## linux-workflow: the Linux CI workflow's job for Debian 12 and 13, its steps as written, each in a fresh root of its release; prints each step's time and the packages installed (as root; not part of test or CI)
linux-workflow:
	@scripts/install-deps.sh root
	@scripts/linux-workflow.sh

## clean: remove every build, the Wine prefixes and the package
clean:
	rm -rf build
