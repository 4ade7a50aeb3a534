# Entry points. `make test` and `make demo` work on a fresh Debian 12 machine.
CMAKE_GEN := -G Ninja
JOBS ?= $(shell nproc)

.PHONY: all bootstrap build test demo run bench fuzz clean

all: build

bootstrap:
	@sh scripts/bootstrap

# Release build of the programs.
build: bootstrap
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DPANELCAST_TESTS=OFF -DPANELCAST_GUI=ON
	cmake --build build/release -j $(JOBS)

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test: bootstrap
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DPANELCAST_SANITIZE=ON -DPANELCAST_WERROR=ON \
		-DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# The main job: build the example project and store it into the controller simulator.
demo: build
	sh scripts/demo build/release

# Builds and opens the dialog.
run: build
	build/release/app/panelcast

bench: bootstrap
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DPANELCAST_TESTS=OFF -DPANELCAST_BENCH=ON -DPANELCAST_GUI=OFF
	cmake --build build/bench -j $(JOBS)
	build/bench/bench/panelcast-bench
	build/bench/bench/panelcast-build-bench
	build/bench/bench/panelcast-transfer-bench

# libFuzzer targets, built with clang. FUZZ_SECONDS per target; FUZZ_TARGET
# (a folder name under fuzz/, such as render) runs that one alone.
FUZZ_SECONDS ?= 60
FUZZ_TARGET ?=
fuzz: bootstrap
	CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DPANELCAST_TESTS=OFF -DPANELCAST_FUZZ=ON -DPANELCAST_GUI=OFF
	cmake --build build/fuzz -j $(JOBS)
	sh scripts/fuzz build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGET)

clean:
	rm -rf build
