# Debian's own interpreter: the package builds and is tested for it.
PYTHON ?= /usr/bin/python3
BUILD ?= build
JOBS ?= $(shell nproc)
# Compiler warnings stop the build (the build has none). Unset, a configured build directory
# keeps its setting and a new one is configured with ON, as `make test` (CI's build) wants it, so
# `make run` and `make test` share one build; set (ON or OFF, as `make test` sets ON), a build
# directory configured otherwise is configured again.
WERROR ?=
PYENV = PYTHONPATH=$(CURDIR)/$(BUILD)/python PYTHONDONTWRITEBYTECODE=1

.PHONY: all deps configure build build-python test test-cpp test-python test-sanitize run run-synthetic bench install clean

all: build

deps:
	./scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=$(PYTHON) \
	  -DORVANE_WERROR=$(or $(WERROR),ON) -DORVANE_LTO_JOBS=$(JOBS)

configure: $(BUILD)/CMakeCache.txt
	@norm() { case "$$(echo "$$1" | tr a-z A-Z)" in 1|ON|YES|TRUE|Y) echo ON;; *) echo OFF;; esac; }; \
	have=$$(sed -n 's/^ORVANE_WERROR:[A-Z]*=//p' $(BUILD)/CMakeCache.txt); \
	if [ -n "$(WERROR)" ] && [ "$$(norm '$(WERROR)')" != "$$(norm "$$have")" ]; then \
	  echo "$(BUILD) was configured with ORVANE_WERROR=$$have: configuring it again with $$(norm '$(WERROR)')"; \
	  cmake -S . -B $(BUILD) -DORVANE_WERROR=$$(norm '$(WERROR)'); \
	fi

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The extension and the staged package (build/python) only: what the examples and pip need. The
# C++ tests and benchmarks are built by `make build` and `make test`.
build-python: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target _native

test-cpp: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-python: build
	$(PYENV) $(PYTHON) -m pytest tests/python -q -p no:cacheprovider

test: WERROR = ON
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(PYENV) $(PYTHON) -m pytest tests/python -q -p no:cacheprovider

# The C++ tests and the extension under AddressSanitizer and UndefinedBehaviorSanitizer (-O1, no
# link-time optimisation), in their own build tree. The interpreter is not built with ASan: the
# runtime is preloaded with libstdc++ (so that it finds the C++ throw it wraps), leak checks are
# off there (the interpreter keeps memory at exit), and the stack is larger because ASan's frames
# are (the nesting tests go to the converter's ceiling).
ASAN_BUILD ?= build-asan
SANITIZERS = -fsanitize=address,undefined -fno-omit-frame-pointer
# GCC's may-be-uninitialised analysis at -O1 under the sanitizers reads branches of a value's kinds
# that cannot be taken (the optimised build has none of these warnings).
SANITIZER_CXXFLAGS = $(SANITIZERS) -Wno-maybe-uninitialized
SANITIZER_ENV = ORVANE_ASAN=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython3_EXECUTABLE=$(PYTHON) \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS="$(SANITIZER_CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZERS)" -DCMAKE_MODULE_LINKER_FLAGS="$(SANITIZERS)" \
	  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF -DORVANE_WERROR=$(or $(WERROR),OFF)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target orvane_tests _native
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	ulimit -s 65536 2>/dev/null || true; \
	  $(SANITIZER_ENV) ASAN_OPTIONS=detect_leaks=0 \
	  LD_PRELOAD="$$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libstdc++.so)" \
	  PYTHONPATH=$(CURDIR)/$(ASAN_BUILD)/python PYTHONDONTWRITEBYTECODE=1 \
	  $(PYTHON) -m pytest tests/python -q -p no:cacheprovider

# People counting on OpenCV's sample street video: HOG people detector, two zones, PostProcessor.
run: build-python
	$(PYENV) $(PYTHON) examples/people_video.py --out $(BUILD)/people_video

# A synthetic multi-frame stream through PostProcessor (basic counting and tracking).
run-synthetic: build-python
	$(PYENV) $(PYTHON) examples/run_stream.py

bench: build
	for b in $(BUILD)/bench/*; do $$b --benchmark_min_time=0.2; done
	for b in bench/*.py; do $(PYENV) $(PYTHON) $$b; done

# pip installs the built package into $(PYTHON), a venv's interpreter included (make install PYTHON=env/bin/python).
install: build-python
	ORVANE_BUILD_DIR=$(CURDIR)/$(BUILD) $(PYTHON) -m pip install --no-build-isolation $(PIP_FLAGS) .

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
