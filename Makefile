# The two everyday commands are `make demo` and `make test`; both install the
# missing Debian packages first (as root) and build with CMake.
BUILD ?= build
JOBS ?= $(shell nproc)
# Release for everyday use; the sanitizer suite in CI takes RelWithDebInfo.
BUILD_TYPE ?= Release

.PHONY: all deps build demo test bench fuzz clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVLUMO_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure --timeout 300 -j $(JOBS)

bench: build
	@bench/run

fuzz: deps
	@fuzz/run

clean:
	rm -rf $(BUILD)
