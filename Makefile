# make run   build and start Shotlyn
# make test  build and run every test (unit and Xvfb) through CTest
BUILD_DIR ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

run: build
	@scripts/run-shotlyn $(BUILD_DIR)/shotlyn

bench: build
	@bench/run-benchmarks $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
