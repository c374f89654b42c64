# The two everyday commands are `make demo` and `make test`; each first asks
# for the Debian packages it needs (installed as root, see
# scripts/install-deps) and builds with CMake. `make demo` needs only what
# building and running take; the tests are built too once GoogleTest is there.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# Release for everyday use; the sanitizer suite in CI takes RelWithDebInfo.
BUILD_TYPE ?= Release

# The build runs make inside make; without this every step of it would say
# which directory it enters and leaves.
MAKEFLAGS += --no-print-directory

.PHONY: all build demo test install package bench fuzz clean

all: build

build:
	@scripts/install-deps build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

# On a terminal the passing tests share one line; failures and the summary stay.
test:
	@scripts/install-deps build test
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVLUMO_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@ctest --test-dir $(BUILD) --output-on-failure --progress --timeout 300 -j $(JOBS)

# The programs into $(PREFIX)/bin, their manual pages into $(PREFIX)/share/man/man1,
# the shell completion into $(PREFIX)/share/bash-completion and share/zsh.
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same files, in $(BUILD).
package: build
	@scripts/install-deps package
	@cd $(BUILD) && cpack -G DEB

# Both ask for their own packages.
bench:
	@bench/run

fuzz:
	@fuzz/run

clean:
	rm -rf $(BUILD)
