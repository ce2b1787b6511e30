# The two set-up commands, `make run` and `make test` (on a machine without make, `./quelvix run`
# and `./quelvix test` install it first). Each installs only the packages it needs.
PRESET ?= default
BUILD  := build/$(PRESET)
SETUP  ?= run

.PHONY: setup configure build run test bench fuzz fresh-check clean

setup:
	@bash scripts/setup.sh $(SETUP)

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: SETUP := run
run: build
	@bash scripts/run.sh $(BUILD)

test: SETUP := test
test: build
	@ctest --preset $(PRESET)

bench: SETUP := bench
bench: build
	@bash scripts/bench.sh $(BUILD)

# Every parser of stored or typed text under libFuzzer, FUZZ_SECONDS each (60 by default), in
# build/fuzz; no part of `make test`.
fuzz: SETUP := fuzz
fuzz: setup
	@bash scripts/fuzz.sh

# A minimal Debian 12 made with debootstrap, the project copied in and the README's commands
# run there; needs root and takes long, so it is no part of `make test`.
fresh-check:
	@bash scripts/fresh-check.sh

clean:
	@rm -rf $(BUILD)
