# Wraps CMake so that a fresh Debian 12 machine needs two commands:
#   make demo    installs dependencies, builds, stamps a generated sample
#   make check   installs dependencies, builds, runs every test (plain and sanitized)
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
GENERATOR  := -G Ninja

.PHONY: all deps build check test asan demo bench fidelity screenshots clean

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
	$(BUILD)/bench/qav-bench

# Picture fidelity of each neighbour policy, decoded by ffmpeg.
fidelity: build
	./bench/fidelity.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) demo-out demo-work
