# The two everyday commands: `make test` and `make run ARGS="..."`.
# ARCH=arm64 builds the packages for arm64 (`make package ARCH=arm64`, in build-arm64/) with
# Debian's cross compiler; `make test-arm64` runs the end-to-end suite on those programs.
HOST_ARCH := $(shell dpkg --print-architecture)
ARCH ?= $(HOST_ARCH)
ifeq ($(ARCH),$(HOST_ARCH))
BUILD ?= build
CROSS_CONFIG =
else
ifeq ($(wildcard cmake/$(ARCH).cmake),)
$(error no cross build for ARCH=$(ARCH): cmake/$(ARCH).cmake does not exist)
endif
# A cross build makes the shipped programs and their packages only: the tests and the benchmarks
# are the build machine's programs (see test-arm64).
BUILD ?= build-$(ARCH)
CROSS_CONFIG = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/$(ARCH).cmake -DREDIDORE_TESTS=OFF \
  -DREDIDORE_BENCH=OFF
endif
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
# Most end-to-end tests spend their time waiting (on the client's pause before it exits, on a
# reply, on a shell starting) rather than computing: the release build's tests run two per core.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))

.PHONY: all deps configure build test check-unity test-arm64 run sandbox demo bench package \
  package-check format clean

all: build

deps:
	@scripts/install-deps "$(ARCH)" $(BUILD)

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CROSS_CONFIG) >/dev/null; \
	fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The client and the tests; the benchmarks are built by `make bench` only. Before the tests, the
# guard of the batched build (scripts/check-unity): no private name defined in two files of one
# target, and each file the change touches compiles on its own (`make check-unity` checks every
# file, in a few minutes).
test: configure
	@cmake --build $(BUILD) -j $(JOBS) --target REDIDORE redidore_tests
	@scripts/check-unity $(BUILD) $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

# The end-to-end and completion tests (the suite's tests that run the programs) against the
# arm64 client and sandbox of build-arm64/, started through the user-mode emulator: the test
# programs are the build machine's, built in $(BUILD). Then the package test on the arm64 packages
# (the programs read with the cross binutils, run through the emulator). Under emulation the
# tests that time a program allow it four times as long, and the bounds on its memory and the
# test that reads its command line from the process list are left out (the emulator's; see the
# README).
# The emulated programs compute rather than wait: one test per core.
test-arm64:
	@$(MAKE) --no-print-directory package ARCH=arm64 BUILD=build-arm64 JOBS=$(JOBS)
	@cmake --build build-arm64 -j $(JOBS) --target redidore_count_allocations
	@$(MAKE) --no-print-directory configure ARCH=$(HOST_ARCH)
	@cmake --build $(BUILD) -j $(JOBS) --target e2e_tests
	@cd $(BUILD) && REDIDORE_TEST_CLIENT=$(CURDIR)/build-arm64/REDIDORE \
	  REDIDORE_TEST_SANDBOX=$(CURDIR)/build-arm64/REDIDORE-sandbox \
	  REDIDORE_TEST_COUNTER=$(CURDIR)/build-arm64/libredidore_count_allocations.so \
	  REDIDORE_TEST_EMULATOR=$$(command -v qemu-aarch64-static) \
	  ctest --output-on-failure -L e2e -j $(JOBS)
	@REDIDORE_TEST_EMULATOR=$$(command -v qemu-aarch64-static) bash tests/package_test.sh \
	  build-arm64 ON

check-unity: configure
	@cmake --build $(BUILD) -j $(JOBS) --target REDIDORE redidore_tests
	@scripts/check-unity $(BUILD) $(JOBS) --all

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
# (gRPC and protobuf from the system's shared libraries), optimised as the sanitizers' authors
# advise (-O1) and with line tables only (-g1: a report names functions, files and lines), which
# compiles in half the time of -O2 -g. Its tests compute more than they wait: one per core.
test-sanitize: deps
	@if [ ! -f build-asan/build.ninja ]; then \
	  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREDIDORE_STATIC=OFF \
	    -DREDIDORE_BENCH=OFF "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
	    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Wno-maybe-uninitialized" \
	    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null; \
	fi
	@cmake --build build-asan -j $(JOBS) --target REDIDORE redidore_tests
	@cd build-asan && ctest --output-on-failure -j $(JOBS)

# The first build shows its progress (it takes a few minutes); later builds say something only
# when they fail, so that the output is the client's own.
run: configure
	@if [ ! -x $(BUILD)/REDIDORE ]; then \
	  echo "building REDIDORE for the first time (a few minutes)..." >&2; \
	  cmake --build $(BUILD) -j $(JOBS) --target REDIDORE >&2 || exit 1; \
	else \
	  log=$$(cmake --build $(BUILD) -j $(JOBS) --target REDIDORE 2>&1) || { echo "$$log" >&2; exit 1; }; \
	fi
	@$(BUILD)/REDIDORE $(ARGS)

# The sandbox manager on localhost:7926 (ARGS="--state FILE" keeps its state between runs), and a
# short scripted session of the client against it.
sandbox: configure
	@if [ ! -x $(BUILD)/REDIDORE-sandbox ]; then \
	  echo "building REDIDORE-sandbox for the first time (a few minutes)..." >&2; \
	  cmake --build $(BUILD) -j $(JOBS) --target REDIDORE-sandbox >&2 || exit 1; \
	else \
	  log=$$(cmake --build $(BUILD) -j $(JOBS) --target REDIDORE-sandbox 2>&1) || { echo "$$log" >&2; exit 1; }; \
	fi
	@$(BUILD)/REDIDORE-sandbox $(ARGS)

demo: configure
	@echo "building the client and the sandbox (a few minutes the first time)..."
	@log=$$(cmake --build $(BUILD) -j $(JOBS) --target REDIDORE REDIDORE-sandbox 2>&1) || { echo "$$log" >&2; exit 1; }
	@sandbox/demo.sh $(BUILD)

bench: build
	@bench/run $(BUILD)

# Every fuzz target for FUZZ_SECONDS (a minute by default), built by clang with libFuzzer and the
# address and undefined-behaviour sanitizers in build-fuzz/. `make test` replays their corpora.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = fuzz_error_desc fuzz_token fuzz_table fuzz_print_table fuzz_text_form fuzz_flags \
  fuzz_prompt fuzz_state fuzz_handlers
fuzz: deps
	@if [ ! -f build-fuzz/build.ninja ]; then \
	  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DREDIDORE_STATIC=OFF -DREDIDORE_TESTS=OFF -DREDIDORE_BENCH=OFF -DREDIDORE_FUZZ=ON \
	    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" \
	    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null; \
	fi
	@cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@scripts/fuzz build-fuzz $(FUZZ_SECONDS)

# The Debian packages, $(BUILD)/redidore_<version>_<arch>.deb (the client, its manual page and
# completion scripts) and $(BUILD)/redidore-sandbox_<version>_<arch>.deb (the sandbox manager and
# its manual page), made by packaging/build-deb; it prints their paths. ARCH=arm64: the arm64
# packages, in build-arm64/.
package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target REDIDORE REDIDORE-sandbox redidore_share
	@packaging/build-deb $(BUILD)

# What a Debian packaging or security review runs on them: lintian (pedantic, with the
# explanations) and hardening-check on each program. Installs the two review tools the first
# time (lintian, devscripts); `make test` does not need them.
package-check: package
	@scripts/check-package $(BUILD)

# Every C++ file of ours (the generated schema code lives in the build trees).
FORMAT_DIRS = manager utils kx.modules proto sandbox tests bench fuzz
format:
	@find $(FORMAT_DIRS) \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format -i

clean:
	@rm -rf $(BUILD) build-asan build-fuzz build-arm64
