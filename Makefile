# Entry points. `make test` and `make demo` work on a fresh Debian 12 machine.
CMAKE_GEN := -G Ninja
JOBS ?= $(shell nproc)

.PHONY: all build test test-clang test-tsan lint demo run bench fuzz package package-check windows test-windows clean

all: build

# Release build of the programs.
build:
	@sh scripts/bootstrap build
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DPANELCAST_TESTS=OFF -DPANELCAST_GUI=ON
	cmake --build build/release -j $(JOBS)

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
# SUITE=name runs one suite alone: the tests of tests/name (format, pictures,
# sources, builder, readback, ports, device, ops, platform, sim, cli, app,
# packaging, scripts).
SUITE ?=
CTEST_SUITE = $(if $(SUITE),-L '^$(SUITE)$$' --no-tests=error)
test:
	@sh scripts/bootstrap build test
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DPANELCAST_SANITIZE=ON -DPANELCAST_WERROR=ON \
		-DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS) $(CTEST_SUITE)

# The same tests built with clang, unoptimised and without sanitizers: a
# second compiler's errors and warnings. SUITE works here too.
CLANG_CONFIGURE = CXX=clang++ cmake -S . -B build/clang $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DPANELCAST_WERROR=ON \
		-DPANELCAST_MANPAGES=OFF
test-clang:
	@sh scripts/bootstrap build test lint
	$(CLANG_CONFIGURE)
	cmake --build build/clang -j $(JOBS)
	ctest --test-dir build/clang --output-on-failure -j $(JOBS) $(CTEST_SUITE)

# The suites whose code runs on more than one thread (the dialog's worker,
# the store it drives) built with ThreadSanitizer: a data race fails them.
# The real-input suite starts xdotool from a threaded process
# (die_after_fork=0); tests/tsan.supp says what in the system's libraries
# is not reported.
TSAN_SUITES ?= ops|app
test-tsan:
	@sh scripts/bootstrap build test
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DPANELCAST_TSAN=ON -DPANELCAST_WERROR=ON \
		-DPANELCAST_MANPAGES=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
	cmake --build build/tsan -j $(JOBS) --target test_ops test_app test_app_x11
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$(CURDIR)/tests/tsan.supp" \
		ctest --test-dir build/tsan --output-on-failure -j $(JOBS) -L '^($(TSAN_SUITES))$$' --no-tests=error

# clang-format over every C++ source and clang-tidy over the programs' sources
# (not the tests), with the compile commands of the clang build.
lint:
	@sh scripts/bootstrap build test lint
	$(CLANG_CONFIGURE)
	sh scripts/lint build/clang

# The main job: build the example project and store it into the controller simulator.
demo: build
	sh scripts/demo build/release

# Builds and opens the dialog.
run: build
	build/release/app/panelcast

bench:
	@sh scripts/bootstrap build bench
	cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DPANELCAST_TESTS=OFF -DPANELCAST_BENCH=ON -DPANELCAST_GUI=ON \
		-DPANELCAST_MANPAGES=OFF
	cmake --build build/bench -j $(JOBS)
	build/bench/bench/panelcast-bench
	build/bench/bench/panelcast-build-bench
	build/bench/bench/panelcast-transfer-bench
	build/bench/bench/panelcast-watch-bench
	build/bench/bench/panelcast-dialog-bench

# libFuzzer targets, built with clang. FUZZ_SECONDS per target; FUZZ_TARGET
# (a folder name under fuzz/, such as render) runs that one alone.
FUZZ_SECONDS ?= 60
FUZZ_TARGET ?=
fuzz:
	@sh scripts/bootstrap build fuzz
	CXX=clang++ cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DPANELCAST_TESTS=OFF -DPANELCAST_FUZZ=ON -DPANELCAST_GUI=OFF -DPANELCAST_MANPAGES=OFF
	cmake --build build/fuzz -j $(JOBS)
	sh scripts/fuzz build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGET)

# The Debian package: a Release build with Debian's flags (its -O2 and
# hardening, not CMake's Release -O3), packed by CPack into
# build/package/panelcast-cli_VERSION_ARCH.deb (the command line, without Qt)
# and build/package/panelcast_VERSION_ARCH.deb (the dialog).
package: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
package:
	@sh scripts/bootstrap build package
	cmake -S . -B build/package $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DPANELCAST_TESTS=OFF -DPANELCAST_GUI=ON \
		-DCMAKE_INSTALL_PREFIX=/usr \
		-DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
		-DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
		-DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build build/package -j $(JOBS) --target package

# Builds the packages and checks them: every installed file in its package,
# panelcast-cli installed alone (no Qt) runs, builds the example and stores it
# into its simulator, lintian finds no error.
package-check: package
	sh scripts/check-package build/package

# panelcast-cli.exe for 64-bit Windows, cross-built with MinGW-w64 and linked
# statically, packed by CPack into build/windows/panelcast-cli-VERSION-win64.zip.
# giflib and libpng are built first from Debian's source packages.
WINDOWS_CONFIGURE = cmake -S . -B build/windows $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=packaging/windows/mingw-w64.cmake \
		-DPANELCAST_WINDOWS_DEPS=$(CURDIR)/build/windows-deps/prefix -DCMAKE_BUILD_TYPE=Release \
		-DPANELCAST_GUI=OFF -DPANELCAST_WERROR=ON -DCMAKE_INSTALL_BINDIR=.
windows:
	@sh scripts/bootstrap build windows
	sh scripts/windows-deps build/windows-deps
	$(WINDOWS_CONFIGURE) -DPANELCAST_TESTS=OFF
	cmake --build build/windows -j $(JOBS) --target package

# The Windows programs under wine: the test programs that build for Windows,
# then the zip's panelcast-cli.exe against the Linux panelcast-sim on a port
# of the wine prefix (ports, detect, a store of the example project, Ctrl-C).
test-windows:
	@sh scripts/bootstrap build test windows
	sh scripts/windows-deps build/windows-deps
	$(WINDOWS_CONFIGURE) -DPANELCAST_TESTS=ON
	cmake --build build/windows -j $(JOBS) --target package
	cmake -S . -B build/wine-host $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DPANELCAST_TESTS=OFF -DPANELCAST_GUI=OFF \
		-DPANELCAST_MANPAGES=OFF
	cmake --build build/wine-host -j $(JOBS) --target panelcast-sim panelcast-cli
	sh scripts/test-windows build/windows build/wine-host

clean:
	rm -rf build
