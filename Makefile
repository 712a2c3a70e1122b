# Torvex Self-Extractor: the two commands are `make demo` and `make test`.
SHELL := /bin/bash
ROOT := $(CURDIR)
BIN := $(ROOT)/build/bin
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
FUZZ_CORPUS ?= $(HOME)/.cache/torvex-fuzz

.PHONY: setup build check-build demo test bench fuzz clean

setup:
	@sh tools/setup.sh

# Both stubs (cross: 32-bit and 64-bit Windows) and the builder (native, optimised) into build/bin.
build: setup
	@cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DTORVEX_BIN_DIR=$(BIN) >/dev/null
	@cmake --build build/win32 -j $(JOBS)
	@cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DTORVEX_BIN_DIR=$(BIN) >/dev/null
	@cmake --build build/win64 -j $(JOBS)
	@cmake -S . -B build/release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Release -DTORVEX_BIN_DIR=$(BIN) >/dev/null
	@cmake --build build/release -j $(JOBS) --target sfxbuild
	@cp build/release/tools/sfxbuild/sfxbuild $(BIN)/sfxbuild
	@ls -l $(BIN)/sfxstub.exe $(BIN)/sfxstub64.exe | \
	  awk '{ n = split($$9, p, "/"); printf "stub: %s %s bytes (budget 40960)\n", p[n], $$5 }'

# Makes a self-extractor of samples/demo and runs it under Wine: the 32-bit stub where the
# machine runs 32-bit programs, else the 64-bit one (DEMO_STUB=x86 runs the 32-bit stub there,
# under emulation).
demo: build
	@sh tools/machine_kind.sh
	@tests/e2e/demo.sh

# The native tests, fuzzers and tools with ASan and UBSan.
check-build: build
	@cmake -S . -B build/check -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DTORVEX_SANITIZE=ON -DTORVEX_BIN_DIR=$(BIN) \
	  -DTORVEX_OPTIMISED_SFXBUILD=$(ROOT)/build/release/tools/sfxbuild/sfxbuild >/dev/null
	@cmake --build build/check -j $(JOBS)
	@cp build/check/tools/sfxbuild/sfxbuild $(BIN)/sfxbuild

# Every test: native unit tests, the fuzzers for about a minute each, the builder's and the
# stub's checks, and the stub under Wine.
test: check-build
	@sh tools/machine_kind.sh
	@cd build/check && ctest --output-on-failure -j $(JOBS)

bench: build
	@cmake --build build/release -j $(JOBS)
	@cd build/release && ctest --output-on-failure -R '^bench\.' -V

# The fuzzers for longer (FUZZ_SECONDS each), with a corpus kept and merged between runs in
# FUZZ_CORPUS, outside the repository; FUZZ_TARGETS narrows the run (a ctest regex).
FUZZ_TARGETS ?= .*
fuzz: check-build
	@mkdir -p $(FUZZ_CORPUS)
	@cd build/check && TORVEX_FUZZ_SECONDS=$(FUZZ_SECONDS) TORVEX_FUZZ_CORPUS=$(FUZZ_CORPUS) \
	  ctest --output-on-failure -R '^fuzz\.($(FUZZ_TARGETS))$$'
	@echo "campaign so far (date, target, seconds, executions): $(FUZZ_CORPUS)/campaign.log"
	@awk '{ runs[$$2] += 1; seconds[$$2] += $$3; execs[$$2] += $$4 } END { for (t in runs) \
	  printf "  %-16s %4d runs %9d s %14d executions\n", t, runs[t], seconds[t], execs[t] }' $(FUZZ_CORPUS)/campaign.log

clean:
	rm -rf build
