# The two entry points: `make demo` and `make test`. Both set up, build, then run.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build test demo asan tsan fuzz install clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only what the demo runs (the libraries, tessgen, the launcher and the example programs), in
# the build directory `make test` goes on with.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target demo_programs
	sh scripts/demo.sh $(BUILD)

asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DVEXA_SANITIZE=ON -DVEXA_BENCH=OFF"

# CI's ThreadSanitizer pass, as .ci/run runs it (keep the two in step): the API, DCPS core,
# engine and transport tests and one delivery-check case of every family, in a debug build with
# line tables only. The rest of the suite is not kept clean under it (process and timing tests
# meant for plain builds).
# Qt's own threads are not instrumented; tools/tsan.supp keeps their traffic out of the reports.
TSAN_TARGETS = test_api test_dcps_core test_rtps test_transport stage generate_sensors delivery_check
TSAN_LABELS = ^(test_(api|dcps_core|rtps|transport)|delivery_tsan)$$
tsan: setup
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	    -DCMAKE_C_FLAGS_DEBUG=-g1 -DVEXA_TSAN=ON -DVEXA_BENCH=OFF $(CMAKE_FLAGS)
	env -u TSAN_OPTIONS cmake --build build-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tools/tsan.supp" \
	    ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L '$(TSAN_LABELS)'

fuzz: setup
	sh scripts/fuzz.sh build-fuzz 20

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),$(CURDIR)/stage)

clean:
	rm -rf build build-asan build-tsan build-fuzz
