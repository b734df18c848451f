# The two commands a newcomer runs: `make run` and `make test`.
BUILD ?= build
STATE ?= $(CURDIR)/state
CMAKE_FLAGS ?=

.PHONY: setup build run test bench demo clean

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
	$(BUILD)-asan/tests/unit_tests --gtest_brief=1

bench: build
	scripts/bench.sh $(BUILD)

demo: build
	scripts/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-asan
