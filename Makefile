# Debian's own interpreter: the package builds and is tested for it.
PYTHON ?= /usr/bin/python3
BUILD ?= build
JOBS ?= $(shell nproc)
# Compiler warnings stop the build of `make test` (CI's build).
WERROR ?= OFF
PYENV = PYTHONPATH=$(CURDIR)/$(BUILD)/python PYTHONDONTWRITEBYTECODE=1

.PHONY: all deps configure build test test-cpp test-python run run-synthetic bench install clean

all: build

deps:
	./scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=$(PYTHON) \
	  -DORVANE_WERROR=$(WERROR) -DORVANE_LTO_JOBS=$(JOBS)

configure: $(BUILD)/CMakeCache.txt

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

test-cpp: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-python: build
	$(PYENV) $(PYTHON) -m pytest tests/python -q -p no:cacheprovider

test: WERROR = ON
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(PYENV) $(PYTHON) -m pytest tests/python -q -p no:cacheprovider

# People counting on OpenCV's sample street video: HOG people detector, two zones, PostProcessor.
run: build
	$(PYENV) $(PYTHON) examples/people_video.py --out $(BUILD)/people_video

# A synthetic multi-frame stream through PostProcessor (basic counting and tracking).
run-synthetic: build
	$(PYENV) $(PYTHON) examples/run_stream.py

bench: build
	for b in $(BUILD)/bench/*; do $$b --benchmark_min_time=0.2; done
	for b in bench/*.py; do $(PYENV) $(PYTHON) $$b; done

# pip installs the built package into $(PYTHON), a venv's interpreter included (make install PYTHON=env/bin/python).
install: build
	ORVANE_BUILD_DIR=$(CURDIR)/$(BUILD) $(PYTHON) -m pip install --no-build-isolation $(PIP_FLAGS) .

clean:
	rm -rf $(BUILD)
