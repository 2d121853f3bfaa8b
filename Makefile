# Wraps CMake so that a fresh Debian 12 machine needs two commands:
#   make demo    installs dependencies, builds, stamps a generated sample
#   make check   installs dependencies, builds, runs every test (plain and sanitized)
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each libFuzzer target runs in `make fuzz` (four targets: 10 minutes).
FUZZ_SECONDS ?= 150
JOBS       ?= $(shell nproc)
GENERATOR  := -G Ninja

.PHONY: all deps build check test asan demo bench bench-files fuzz screenshots clean

all: build

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

check: test asan

demo: build
	./scripts/demo.sh $(BUILD)

screenshots: build
	./scripts/screenshots.sh $(BUILD)

bench: build
	tests/data/make-samples.sh $(BUILD)/testdata
	$(BUILD)/bench/qav-bench

# libFuzzer targets, built with clang, ASan and UBSan, each run FUZZ_SECONDS.
fuzz:
	./scripts/install-deps.sh fuzz
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQAV_FUZZ=ON -DQAV_BUILD_GUI=OFF -DQAV_BUILD_TESTS=OFF -DQAV_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Whole-file timings against cp and the ffmpeg route (ROUNDS=5 by default).
bench-files: build
	bench/bench-files.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) demo-out demo-work
