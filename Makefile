# One command each for a fresh Debian machine: `make run` builds the tool and runs it on the
# example installation; `make test` builds and runs every test under AddressSanitizer and
# UndefinedBehaviorSanitizer; `make package` builds the Debian package into build/package.

JOBS ?= $(shell nproc)

.PHONY: run test deps bench package clean

deps:
	./scripts/install-deps

# The example installation is its own registry root, and its configuration directory is named
# through $$ARDENO_FREG, so the example works wherever the repository is cloned.
run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target quorvel
	env -u ARDENO_FREG_DIR ARDENO_FREG=$(CURDIR)/examples/installation build/release/app/quorvel

# The manual page, completion and package tests need groff, bash-completion, dpkg-dev and lintian.
test: deps
	./scripts/install-deps groff-base bash-completion dpkg-dev lintian
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

bench: deps
	./scripts/install-deps libbenchmark-dev
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

package: deps
	./scripts/install-deps dpkg-dev
	cmake --preset package
	cmake --build --preset package -j $(JOBS)

clean:
	rm -rf build
