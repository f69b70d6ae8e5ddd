# Entry points for people and CI. Every target but clean installs what it is missing first,
# and only that (scripts/setup.sh lists each target's packages): the servers the tests use
# come with the test targets alone, their system services left stopped.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j $(JOBS)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

# The test builds turn warnings into errors, as CI does.
TEST_CONFIG = -DKESTU_WERROR=ON

.PHONY: setup setup-test build install deb demo demo-fleet exporter-demo test test-release test-debug test-asan \
	test-tsan check-format check-tidy fuzz fuzz-smoke bench soak dist dist-test clean

setup:
	@scripts/setup.sh --build

setup-test:
	@scripts/setup.sh --test

build: setup
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

# DESTDIR, when given, is put in front of every installed path (for staging and packaging).
install: build
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

deb: build
	@scripts/setup.sh --deb
	cd build/release && cpack -G DEB -B package
	@ls build/release/package/*.deb

demo: build
	scripts/demo.sh build/release

exporter-demo: build
	@scripts/setup.sh --exporter-demo
	scripts/exporter-demo.sh build/release

demo-fleet: build
	@scripts/setup.sh --exporter-demo
	scripts/demo-fleet.sh build/release

test: setup-test check-format test-release check-tidy test-asan test-tsan fuzz-smoke

# test-PRESET: configure, build and run the tests of one preset.
test-release test-debug test-asan test-tsan: test-%: setup-test
	cmake --preset $* $(TEST_CONFIG) >/dev/null
	cmake --build --preset $* -j $(JOBS)
	cd build/$* && $(CTEST)

# Every C++ file as clang-format 14 leaves it.
check-format: setup-test
	scripts/check-format.sh

# clang-tidy over the release build's sources (configured, so its compile commands exist).
check-tidy: setup-test
	cmake --preset release $(TEST_CONFIG) >/dev/null
	JOBS=$(JOBS) scripts/check-tidy.sh build/release

fuzz-smoke: setup-test
	cmake --preset fuzz $(TEST_CONFIG) >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzz.sh build/fuzz 5

fuzz: setup-test
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS)

bench: build
	scripts/run-bench.sh build/release

soak: build
	bench/soak

# The portable release (scripts/dist/): kestu, kestu-exporter and kestu-fleet built in a
# Debian 11 root with a toolchain of their own, for hosts down to glibc 2.17,
# as a tarball, an RPM and a .deb under dist/. The root, the toolchain and the static libraries
# are kept under build/dist, so a second run rebuilds kestu only. Neither target is part of
# `make test`. Needs root (debootstrap, chroot).
dist:
	@scripts/setup.sh --dist
	DIST_JOBS=$(JOBS) scripts/dist/build.sh
	scripts/dist/package.sh

# The artefacts of `make dist`, checked on glibc 2.17, in a fresh Debian 11 root (with the
# stand-in Docker daemon of the release build's tests, hence the full set-up) and under a
# booted systemd.
dist-test: setup-test
	@scripts/setup.sh --dist
	scripts/dist/test.sh

# Needs no package, so it installs none.
clean:
	rm -rf build
