# The two everyday commands are `make demo` and `make test`; both install the
# missing Debian packages first (as root) and build with CMake.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# Release for everyday use; the sanitizer suite in CI takes RelWithDebInfo.
BUILD_TYPE ?= Release

# The build runs make inside make; without this every step of it would say
# which directory it enters and leaves.
MAKEFLAGS += --no-print-directory

.PHONY: all deps build demo test install package bench fuzz clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVLUMO_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

# On a terminal the passing tests share one line; failures and the summary stay.
test: build
	@ctest --test-dir $(BUILD) --output-on-failure --progress --timeout 300 -j $(JOBS)

# The programs into $(PREFIX)/bin, their manual pages into $(PREFIX)/share/man/man1.
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same files, in $(BUILD).
package: build
	@cd $(BUILD) && cpack -G DEB

bench: deps
	@bench/run

fuzz: deps
	@fuzz/run

clean:
	rm -rf $(BUILD)
