# The two set-up commands: `make run` and `make test`.
PRESET ?= default
BUILD  := build/$(PRESET)

.PHONY: setup configure build run test bench clean

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	@bash scripts/run.sh $(BUILD)

test: build
	@ctest --preset $(PRESET)

bench: build
	@bash scripts/bench.sh $(BUILD)

clean:
	@rm -rf $(BUILD)
