# Thin wrapper around CMake: `make` builds into build/, `make test` builds and
# runs every test, `make demo` runs the demo node of examples/demo,
# `make install` installs (PREFIX, default /usr/local; DESTDIR for staging),
# `make deb` builds a Debian package into build-deb/.
BUILD ?= build
TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all configure test bench demo install deb clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=$(TYPE) $(CMAKE_FLAGS)

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: all
	tools/demo $(BUILD)/pelmar

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

deb:
	$(MAKE) BUILD=build-deb TYPE=Release CMAKE_FLAGS="-DPELMAR_TESTS=OFF" all
	cd build-deb && cpack -G DEB

bench:
	$(MAKE) BUILD=build-bench CMAKE_FLAGS="-DPELMAR_BENCH=ON" all

clean:
	rm -rf $(BUILD) build-deb
