# make run   build and start Shotlyn
# make test  build and run every test (unit and Xvfb) through CTest, then the same under the sanitizers, then a
#            short run of each fuzzer
# make sanitize  build with ASan and UBSan in $(BUILD_DIR)-sanitize and run every test there
# make fuzz  build the libFuzzer targets with clang in $(BUILD_DIR)-fuzz and run each for FUZZ_SECONDS (30)
# make install [PREFIX=/usr/local] [DESTDIR=]  build and install the program, its desktop entry, icons and manual
# make package  build and make the Debian package $(BUILD_DIR)/shotlyn_<version>_<arch>.deb
BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test sanitize fuzz run bench install package clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)
	@JOBS=$(JOBS) scripts/run-sanitized $(BUILD_DIR)-sanitize
	@JOBS=$(JOBS) scripts/run-fuzzers $(BUILD_DIR)-fuzz

sanitize: deps
	@JOBS=$(JOBS) scripts/run-sanitized $(BUILD_DIR)-sanitize

fuzz: deps
	@JOBS=$(JOBS) scripts/run-fuzzers $(BUILD_DIR)-fuzz

run: build
	@scripts/run-shotlyn $(BUILD_DIR)/shotlyn

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

package: build
	@cd $(BUILD_DIR) && cpack -G DEB

bench: build
	@bench/run-benchmarks $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-fuzz $(BUILD_DIR)-sanitize
