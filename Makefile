# SPDX-License-Identifier: GPL-3.0-or-later
# Wraps CMake so that a fresh Debian 12 machine needs two commands:
#   make demo    installs dependencies, builds, stamps a generated sample
#   make check   installs dependencies, builds, runs every test (plain,
#                AddressSanitizer and ThreadSanitizer builds), then builds
#                the Debian package and tries it in a clean Debian 12 chroot
#   make check-steady  builds, then runs the plain tests five times in a row
#                at twice as many tests at once as there are cores
# `make build` only builds: `make deps` installs the Debian packages it needs.
BUILD       ?= build
ASAN_BUILD  ?= build-asan
TSAN_BUILD  ?= build-tsan
BENCH_BUILD ?= build-bench
FUZZ_BUILD  ?= build-fuzz
DIST        ?= dist
# Seconds each libFuzzer target runs in `make fuzz` (seven targets: 17.5 minutes).
FUZZ_SECONDS ?= 150
JOBS        ?= $(shell nproc)
PREFIX      ?= /usr/local
GENERATOR   := -G Ninja

.PHONY: all deps build check check-steady test asan tsan demo bench bench-files fidelity fuzz screenshots install clean \
        deb check-deb man icons

all: build

deps:
	./scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS)

# A test that hangs fails after TEST_SECONDS instead of holding the run.
TEST_SECONDS ?= 900

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout $(TEST_SECONDS) -j $(JOBS)

# The plain suite five times in a row at twice as many tests as cores, so a
# test that passes only by luck of timing or of what ran beside it shows.
STEADY_RUNS ?= 5
# Every run is made; the target fails if any one failed.
check-steady: build
	@cd $(BUILD) && failed=0 && for run in $$(seq $(STEADY_RUNS)); do \
	  date -u "+== %H:%M:%S run $$run of $(STEADY_RUNS)"; \
	  ctest --output-on-failure --timeout $(TEST_SECONDS) -j $$((2 * $$(nproc))) || failed=$$((failed + 1)); \
	done; \
	date -u "+== %H:%M:%S make check-steady: $$failed of $(STEADY_RUNS) runs failed"; \
	[ $$failed -eq 0 ]

asan:
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure --timeout $(TEST_SECONDS) -j $(JOBS)

# The job, batch and desktop tests, where threads meet, under ThreadSanitizer.
tsan:
	./scripts/tsan-check.sh $(TSAN_BUILD) $(JOBS)

# Each part says when it starts, so a slow or stuck part shows in a log.
check: deps
	@date -u '+== %H:%M:%S plain build and tests'
	$(MAKE) test
	@date -u '+== %H:%M:%S AddressSanitizer build and tests'
	$(MAKE) asan
	@date -u '+== %H:%M:%S ThreadSanitizer build and tests'
	$(MAKE) tsan
	@date -u '+== %H:%M:%S Debian package, installed in a clean chroot'
	DEB_BUILD_OPTIONS=nocheck $(MAKE) deb
	$(MAKE) check-deb
	@date -u '+== %H:%M:%S make check passed'

demo: deps
	$(MAKE) build
	./scripts/demo.sh $(BUILD)

# The Debian package, DIST/qav_*.deb (dpkg-buildpackage -us -uc -b, then
# lintian). Its build runs the tests unless DEB_BUILD_OPTIONS=nocheck.
deb:
	./scripts/build-deb.sh $(DIST)

# Installs DIST/qav_*.deb in a clean Debian 12 chroot and stamps the demo there.
check-deb:
	./scripts/check-deb.sh $(DIST)

# The manual pages packaging/*.1, from the built programs' --help: run after
# an option or its help changes, and commit the pages.
man: build
	./scripts/make-man.py $(BUILD)

# The icon's PNG sizes, from packaging/icons/qav.svg.
icons:
	./scripts/make-icons.sh

screenshots: build
	./scripts/screenshots.sh $(BUILD)

bench:
	cmake -S . -B $(BENCH_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQAV_BUILD_BENCH=ON \
	  -DQAV_BUILD_TESTS=OFF -DQAV_BUILD_GUI=OFF -DQAV_BUILD_MAN=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target qav-bench
	tests/data/make-samples.sh $(BENCH_BUILD)/testdata
	$(BENCH_BUILD)/bench/qav-bench

# Whole-file timings against cp and the ffmpeg route (ROUNDS=5 by default).
bench-files: build
	bench/bench-files.sh $(BUILD)

# libFuzzer targets, built with clang, ASan and UBSan, each run FUZZ_SECONDS.
fuzz:
	./scripts/install-deps.sh fuzz
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQAV_FUZZ=ON -DQAV_BUILD_GUI=OFF -DQAV_BUILD_TESTS=OFF -DQAV_BUILD_BENCH=OFF -DQAV_BUILD_MAN=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD)

# Picture fidelity of each neighbour policy, decoded by ffmpeg.
fidelity:
	cmake -S . -B $(BENCH_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQAV_BUILD_BENCH=ON \
	  -DQAV_BUILD_TESTS=OFF -DQAV_BUILD_GUI=OFF -DQAV_BUILD_MAN=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target qav-fidelity
	./bench/fidelity.sh $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) build-deb $(DIST) demo-out demo-work
