# Two commands do all the set-up on a fresh Debian machine:
#   make run    installs what is missing, builds, starts the finder
#   make test   installs what is missing, builds, runs every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Every build folder compiles through ccache when it is there (CI keeps its cache outside the
# clone, so a fresh clone starts warm).
CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
LAUNCHER := -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)
endif
SANITIZE_DIR ?= build-sanitize
TSAN_DIR ?= build-tsan
FUZZ_SECONDS ?= 60
PORTABLE_DIR ?= build-portable

BUILD_PKGS := cmake make g++ pkg-config qt6-base-dev libgl-dev liburing-dev libpcre2-dev \
              libgtest-dev libgmock-dev libxkbcommon-dev fonts-dejavu-core ccache dpkg-dev
# The boot label: real bootloaders in emulators, loss on their tap made by an eBPF classifier.
BOOT_PKGS  := qemu-system-arm qemu-system-x86 u-boot-qemu ipxe-qemu ovmf dnsmasq-base pxelinux \
              syslinux-common syslinux-efi clang
TEST_PKGS  := curl tftp-hpa tftpd-hpa atftp busybox iproute2 iputils-ping nftables \
              xvfb openbox x11-utils xdotool qt6-qpa-plugins libcap2-bin systemd \
              libqt6sql6-sqlite libqt6sql6-psql postgresql \
              $(BOOT_PKGS)
# The history's database drivers, loaded at run time: SQLite, and PostgreSQL for a shared one.
RUN_PKGS   := iputils-ping xdg-utils libqt6sql6-sqlite libqt6sql6-psql
BENCH_PKGS := tftpd-hpa curl atftp busybox tftp-hpa linux-perf valgrind $(BOOT_PKGS)
# The pictures in docs/: a virtual X server, a window manager, input, capture and a TFTP client.
SHOT_PKGS  := xvfb openbox xdotool imagemagick iproute2 curl

# make package: the Debian packages and the tools that check them.
PACKAGE_PKGS := dpkg-dev fakeroot file lintian desktop-file-utils appstream libcap2-bin systemd \
                init-system-helpers binutils util-linux curl iproute2

# The portable transport (one datagram per system call) in a build of its own: the targets its
# tests need, and the tests that run them. PORTABLE_FINDER=1 adds the finder program's namespace
# tests (two adapters on two subnets), which need the window library too: a few minutes more.
PORTABLE_FINDER ?= 0
PORTABLE_TARGETS := discovery_socket_test discovery_netns_test discovery_netns_probe \
                    lumvard-unitsim halvex halvexd engine_tests engine_socket_tests \
                    engine_interop_tests \
                    engine_options_interop_tests engine_ipv6_tests
PORTABLE_TESTS   := discovery\.(VelmoraSocket|DiscoveryNetns)|engine\.|tftp_interop\.|tftp_options\.|tftp_ipv6\.
ifeq ($(PORTABLE_FINDER),1)
PORTABLE_TARGETS += lumvard finder_netns_tests finder_adapters_netns_tests
PORTABLE_TESTS   := $(PORTABLE_TESTS)|finder\.(FinderNetns|FinderAdapters)
endif

# The sanitizer and fuzz build: clang with its runtime libraries (libFuzzer, ASan, UBSan).
CLANG_PKGS := clang libclang-rt-dev

# The programs alone, for make run and make run-server.
PROGRAM_TARGETS := lumvard lumvard-unitsim halvex halvexd halvex-bind

# Sanitizer runs stop at the first fault; the suppressions name the system libraries' own leaks.
# (No strict_string_checks: it takes the keyboard library's valid strndup of an unterminated
# buffer for an overflow, and the window then never starts under a window manager.)
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
                UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0

.PHONY: all deps test-deps clang-deps build programs test test-sanitize test-tsan test-portable \
        build-sanitize build-tsan \
        fuzz run run-server install package package-check icons bench bench-finder screenshots \
        clean

all: build

deps:
	@tools/deps.sh $(BUILD_PKGS)

test-deps: deps
	@tools/deps.sh $(TEST_PKGS)

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(LAUNCHER) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

programs: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAM_TARGETS)

# Tests labelled slow spend their time waiting on clients' retransmission timers, not on a CPU:
# they run side by side after the rest. The boot bench runs two emulators at a time, after the rest.
test: test-deps build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300 -LE 'slow|boot'
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 2 --timeout 300 -L boot
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 12 --timeout 300 -L slow

clang-deps: deps
	@tools/deps.sh $(CLANG_PKGS)

# One clang tree for the sanitizers and the fuzzers: the whole suite built with AddressSanitizer
# and UndefinedBehaviorSanitizer, the libraries with the fuzzers' coverage as well (which costs
# the tests little), and the fuzz targets. The programs that tests start (the headless server,
# the unit simulator) are the sanitized builds. The slow tests that wait on lossy links run in
# the main tree only: under the sanitizers they would wait on the same timers again.
# The checking trees are optimised as the sanitizers' own guides advise (-O1) and carry line
# tables only: their reports name file and line, and they build in less time.
# They list their tests when the tests run, not when they are linked: CI builds them in the
# background at the lowest priority, where a listing could outlast its 5 s limit and fail the build.
SANITIZE_DIR_FLAGS := "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
                      -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
TSAN_DIR_FLAGS     := "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
                      -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
# The portable tree checks behaviour, not speed, and is never debugged from CI.
PORTABLE_DIR_FLAGS := "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG"

$(SANITIZE_DIR)/CMakeCache.txt:
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_CXX_COMPILER=clang++ -DHALVEX_FUZZ=ON $(LAUNCHER) \
	    $(SANITIZE_DIR_FLAGS) $(CMAKE_FLAGS)

# The sanitizer tree alone, built (CI builds it beside other work; see .ci/run).
build-sanitize: test-deps clang-deps $(SANITIZE_DIR)/CMakeCache.txt
	cmake --build $(SANITIZE_DIR) -j $(JOBS)

test-sanitize: build-sanitize
	cd $(SANITIZE_DIR) && $(SANITIZE_ENV) QT_QPA_PLATFORM=offscreen \
	    ctest --output-on-failure -j $(JOBS) --timeout 600 -LE 'slow|boot'

# The server's thread against its owner under ThreadSanitizer: the engine, its socket, the
# interop tests (against the headless program built the same way) and the window's tests that
# run the real server. Any report fails the run. Two window tests that move no data are left out:
# Qt's own pool threads (fonts, file icons) race among themselves there, in Qt's code alone.
TSAN_TARGETS := halvex halvexd engine_tests engine_socket_tests engine_interop_tests \
                engine_options_interop_tests server_window_tests server_transfer_tests \
                server_busy_window_tests
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1:die_after_fork=0:suppressions=$(CURDIR)/tools/tsan.supp

$(TSAN_DIR)/CMakeCache.txt:
	cmake -S . -B $(TSAN_DIR) -DHALVEX_TSAN=ON $(LAUNCHER) $(TSAN_DIR_FLAGS) $(CMAKE_FLAGS)

# g++'s runtime: clang 14's stops with an internal check when Qt starts a process (clone).
build-tsan: test-deps $(TSAN_DIR)/CMakeCache.txt
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TARGETS)

test-tsan: build-tsan
	cd $(TSAN_DIR) && $(TSAN_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) \
	    --timeout 600 -LE slow -R '^(engine|tftp_interop|tftp_options|server)[.]' \
	    -E '_NOT_BUILT|^server[.](EndToEnd|Picture|TransferWindowTest.GrowsBelow|AppTest.ClosingSaves)'

$(PORTABLE_DIR)/CMakeCache.txt:
	cmake -S . -B $(PORTABLE_DIR) -DHALVEX_PORTABLE_TRANSPORT=ON $(LAUNCHER) $(PORTABLE_DIR_FLAGS) \
	    $(CMAKE_FLAGS)

test-portable: test-deps $(PORTABLE_DIR)/CMakeCache.txt
	cmake --build $(PORTABLE_DIR) -j $(JOBS) --target $(PORTABLE_TARGETS)
	cd $(PORTABLE_DIR) && QT_QPA_PLATFORM=offscreen \
	    ctest --output-on-failure -j $(JOBS) --timeout 300 -R '^($(PORTABLE_TESTS))'

# Builds the fuzz targets in the sanitizer tree and runs each for FUZZ_SECONDS, JOBS at once;
# fails on a finding.
fuzz: clang-deps $(SANITIZE_DIR)/CMakeCache.txt
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target fuzz_targets
	$(SANITIZE_ENV) FUZZ_JOBS=$(JOBS) tools/run-fuzz.sh $(SANITIZE_DIR) $(FUZZ_SECONDS)

run: programs
	@tools/deps.sh $(RUN_PKGS)
	@tools/run-finder.sh $(BUILD_DIR)

run-server: programs
	@tools/run-server.sh $(BUILD_DIR)

install: build
	cmake --install $(BUILD_DIR)

# The .debs (halvex, halvex-window, lumvard, lumvard-halvex) in $(BUILD_DIR), from the build as
# it is (paths under /usr).
package: build
	@tools/deps.sh $(PACKAGE_PKGS)
	cd $(BUILD_DIR) && cpack -G DEB

# The packages installed into a scratch root and run from there, purged leaving nothing, their
# capabilities, hardening, dependencies, desktop files, metainfo and service unit checked, the
# service's journal and readiness tried, and lintian.
package-check: package
	tools/check-package.sh $(BUILD_DIR)

# Redraws the icons' PNG sizes from their SVGs (they are committed).
icons:
	tools/render-icons.sh

bench: build
	@tools/deps.sh $(BENCH_PKGS)
	bench/run.sh $(BUILD_DIR)
	bench/ipv6.sh $(BUILD_DIR)
	bench/loss.sh $(BUILD_DIR)
	bench/history.sh $(BUILD_DIR)
	bench/names.sh $(BUILD_DIR)
	bench/boot.sh $(BUILD_DIR)

bench-finder: build
	bench/finder-send.sh $(BUILD_DIR)

screenshots: build
	@tools/deps.sh $(SHOT_PKGS)
	tools/finder-screenshots.sh $(BUILD_DIR)
	tools/bootcheck-screenshot.sh $(BUILD_DIR)
	tools/server-screenshots.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(PORTABLE_DIR)
