# One command each for a fresh Debian machine: `make test` builds and runs every
# test under AddressSanitizer and UndefinedBehaviorSanitizer.

JOBS ?= $(shell nproc)

.PHONY: test deps bench clean

deps:
	./scripts/install-deps

test: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

bench: deps
	./scripts/install-deps libbenchmark-dev
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

clean:
	rm -rf build
