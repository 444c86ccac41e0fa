# Front door: `make demo` and `make test` set up everything they need on a fresh machine.
PYTHON ?= python3
VENV := .venv
VPY := $(VENV)/bin/python
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
NATIVE := build/native
# One instrumented build, compiled with clang: AddressSanitizer, UBSan and libFuzzer
# coverage. It serves the C++ tests, the fuzz targets and a Python module that the Python
# tests run against once more.
ASAN := build/sanitize
CLANG := clang-19
CLANGXX := clang++-19
ASAN_RUNTIME = $(shell $(CLANG) -print-file-name=libclang_rt.asan-$(shell uname -m).so)
# `make fuzz` runs each fuzz target this long; `make test` runs each for FUZZ_SMOKE_RUNS
# inputs from a fixed seed, so it checks the same inputs on every machine.
FUZZ_SECONDS ?= 300
FUZZ_SMOKE_RUNS ?= 10000

.PHONY: all deps venv native asan module demo test test-native test-asan test-python test-python-asan \
	fuzz fuzz-smoke bench clean

all: native module

# GoogleTest (C++ tests), clang with its sanitizer and libFuzzer runtimes, and the Redis
# server (the task-queue example's test) come from Debian where they are missing.
deps:
	@missing=""; \
	if [ ! -e /usr/lib/x86_64-linux-gnu/libgtest.a ] && [ ! -e /usr/lib/aarch64-linux-gnu/libgtest.a ] && [ ! -e /usr/lib/libgtest.a ]; then \
	  missing="$$missing libgtest-dev"; \
	fi; \
	if ! command -v redis-server >/dev/null 2>&1; then missing="$$missing redis-server"; fi; \
	if ! command -v $(CLANG) >/dev/null 2>&1 || \
	    [ ! -e "$$($(CLANG) -print-file-name=libclang_rt.fuzzer-$$(uname -m).a)" ]; then \
	  missing="$$missing $(CLANG) libclang-rt-19-dev"; \
	fi; \
	if [ -n "$$missing" ]; then \
	  echo "== installing$$missing (apt-get)"; \
	  apt-get update -qq && apt-get install -y -qq $$missing >/dev/null; \
	fi

$(VPY):
	@echo "== creating virtual environment $(VENV)"
	$(PYTHON) -m venv $(VENV)
	$(VPY) -m pip install -q --upgrade pip

# The build backend, pytest, and the task-queue client the examples use; reinstalled
# whenever requirements-dev.txt changes.
$(VENV)/.requirements: requirements-dev.txt | $(VPY)
	$(VPY) -m pip install -q -r requirements-dev.txt
	touch $@

venv: $(VENV)/.requirements

native: deps
	@echo "== building the engine and its C++ tests ($(NATIVE))"
	cmake -S . -B $(NATIVE) $(GEN) -DCMAKE_BUILD_TYPE=Release -DCORVANE_WERROR=ON >/dev/null
	cmake --build $(NATIVE) -j $(JOBS)

asan: deps
	@echo "== building the C++ tests, fuzz targets and module under AddressSanitizer and UBSan ($(ASAN))"
	CC=$(CLANG) CXX=$(CLANGXX) cmake -S . -B $(ASAN) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVANE_SANITIZE=ON -DCORVANE_FUZZ=ON -DCORVANE_BUILD_PYTHON=ON \
	  -DPython_EXECUTABLE=$$(command -v $(PYTHON)) -DCORVANE_WERROR=ON >/dev/null
	cmake --build $(ASAN) -j $(JOBS)

module: venv
	@echo "== building and installing the Python module into $(VENV)"
	$(VPY) -m pip install -q --no-build-isolation .

test-native: native
	@echo "== C++ tests"
	ctest --test-dir $(NATIVE) --output-on-failure -j $(JOBS)

test-asan: asan
	@echo "== C++ tests under sanitizers"
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

test-python: deps module
	@echo "== Python tests"
	$(VPY) -m pytest -q tests

# The same tests against the instrumented module, Python started with the sanitizer runtime
# preloaded, still on 512 KiB threads. Leak detection is off: the interpreter keeps memory
# until exit by design. CORVANE_SANITIZED lifts the address-space caps and resident-memory
# bounds that shadow memory and quarantine make meaningless (tests/helpers.py).
test-python-asan: asan venv
	@echo "== Python tests against the module built with sanitizers"
	LD_PRELOAD=$(ASAN_RUNTIME) PYTHONPATH=$(CURDIR)/$(ASAN)/corvane-python \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  CORVANE_SANITIZED=1 $(VPY) -m pytest -q -p no:cacheprovider tests

fuzz: asan
	tools/fuzz.sh $(ASAN) $(FUZZ_SECONDS)

fuzz-smoke: asan
	FUZZ_RUNS=$(FUZZ_SMOKE_RUNS) tools/fuzz.sh $(ASAN) 0

test: test-native test-asan test-python test-python-asan fuzz-smoke

demo: module
	@echo "== running examples/quickstart.py"
	$(VPY) examples/quickstart.py
	@echo
	@echo "== running examples/demo.py: an agent loop, parked as bytes and finished by another process"
	$(VPY) examples/demo.py

bench: module
	-$(VPY) -m pip install -q quickjs  # optional reference figures
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON -DCORVANE_BUILD_TESTS=OFF >/dev/null
	cmake --build build/bench -j $(JOBS)
	build/bench/bench/parse_bench
	build/bench/bench/startup_bench
	build/bench/bench/front_end_shapes_bench
	build/bench/bench/runtime/corvane_runtime_bench
	build/bench/bench/snapshot/corvane_snapshot_bench
	$(VPY) bench/run_all.py

clean:
	rm -rf build $(VENV)
