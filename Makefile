# One command each for a fresh Debian machine: `make run` builds the tool and runs it on the
# example installation; `make test` builds and runs every test under AddressSanitizer and
# UndefinedBehaviorSanitizer; `make package` builds the Debian package into build/package.
# `make check` is the quick loop between edits: the unit and command tests alone.

JOBS ?= $(shell nproc)

.PHONY: run test check deps bench package clean

deps:
	./scripts/install-deps

# The example installation is a configuration directory; its registry is made in the build tree,
# with freg, so that it names the directory wherever the repository is cloned.
EXAMPLE_REGISTRY = $(CURDIR)/build/example-registry

run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target quorvel oconf freg
	mkdir -p $(EXAMPLE_REGISTRY)
	build/release/app/freg --root $(EXAMPLE_REGISTRY) set 'Resources\ConfigurationDir' $(CURDIR)/examples/installation/etc
	env -u ARDENO_FREG_DIR ARDENO_FREG=$(EXAMPLE_REGISTRY) build/release/app/quorvel

# The manual page, completion and package tests need groff, man-db, bash-completion, dpkg-dev and
# lintian; the test of every shell file needs shellcheck, and that of the README's CI recipe jq;
# the tests that a save keeps ACLs and extended attributes set them with acl's and attr's tools; the
# builds of the clang and fuzz presets, which the tests compile, need clang and libFuzzer.
TEST_PACKAGES = groff-base man-db bash-completion dpkg-dev lintian shellcheck jq acl attr clang \
	libclang-rt-14-dev
test: deps
	./scripts/install-deps $(TEST_PACKAGES)
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# The tests labelled unit and command, under the same sanitizers, without the other presets' builds,
# the package and the fault sweeps. Their scratch files go to a memory file system: syncing them
# there costs nothing, and what they check does not depend on a disk.
CHECK_TMPDIR ?= /dev/shm
check: deps
	./scripts/install-deps $(TEST_PACKAGES)
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	TMPDIR=$(CHECK_TMPDIR) ctest --preset sanitize -j $(JOBS) -L '^(unit|command)$$'

# Builds the Google Benchmark programs, then gives the loader's and the scan's figures; run it on an
# otherwise idle machine.
bench: deps
	./scripts/install-deps libbenchmark-dev
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	build/bench/libraries/corelib/ConfFileBenchmark --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	bench/scan-benchmark.sh

package: deps
	./scripts/install-deps dpkg-dev
	cmake --preset package
	cmake --build --preset package -j $(JOBS)

clean:
	rm -rf build
