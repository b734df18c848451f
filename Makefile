# The two commands a newcomer runs: `make run` and `make test`.
BUILD ?= build
WIN_BUILD ?= build-windows
STATE ?= $(CURDIR)/state
CMAKE_FLAGS ?=

.PHONY: setup build run test bench demo windows clean

setup:
	scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD)
	scripts/netdeps.sh $(BUILD)

run: build
	$(BUILD)/sorvane-connector run -dir $(STATE)

test: build
	ctest --test-dir $(BUILD) --output-on-failure
	# The unit tests once more under AddressSanitizer and UBSan.
	cmake -S . -B $(BUILD)-asan -G Ninja -DSORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(BUILD)-asan --target unit_tests
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp $(BUILD)-asan/tests/unit_tests --gtest_brief=1
	# Fuzzing with time bounds, then the Windows program under Wine.
	scripts/test-fuzz.sh $(BUILD)-fuzz
	SORVANE_LINUX_BUILD=$(abspath $(BUILD)) scripts/test-windows.sh $(WIN_BUILD)

bench: build
	scripts/bench.sh $(BUILD)

demo: build
	scripts/demo.sh $(BUILD)

# The Windows program, cross-built with mingw-w64 (the program only).
windows:
	scripts/setup-windows.sh $(WIN_BUILD)
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-toolchain.cmake \
		-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
	cmake --build $(WIN_BUILD) --target sorvane-connector $(if $(JOBS),-j $(JOBS))

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz $(WIN_BUILD)
