# Two commands do all the set-up on a fresh Debian machine:
#   make run    installs what is missing, builds, starts the finder
#   make test   installs what is missing, builds, runs every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

BUILD_PKGS := cmake make g++ pkg-config qt6-base-dev libgl-dev \
              libgtest-dev libgmock-dev libxkbcommon-dev fonts-dejavu-core
TEST_PKGS  := curl tftp-hpa atftp busybox iproute2 iputils-ping \
              xvfb openbox x11-utils qt6-qpa-plugins
RUN_PKGS   := iputils-ping xdg-utils
BENCH_PKGS := tftpd-hpa curl linux-perf valgrind

.PHONY: all deps test-deps build test run run-server install bench clean

all: build

deps:
	@tools/deps.sh $(BUILD_PKGS)

test-deps: deps
	@tools/deps.sh $(TEST_PKGS)

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Tests labelled slow spend their time waiting on clients' retransmission timers, not on a CPU:
# they run side by side after the rest.
test: test-deps build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300 -LE slow
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 12 --timeout 300 -L slow

run: build
	@tools/deps.sh $(RUN_PKGS)
	@tools/run-finder.sh $(BUILD_DIR)

run-server: build
	@tools/run-server.sh $(BUILD_DIR)

install: build
	cmake --install $(BUILD_DIR)

bench: build
	@tools/deps.sh $(BENCH_PKGS)
	bench/run.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
