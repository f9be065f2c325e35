# Tillory: `make run` builds and starts the app, `make test` runs every test.
# Both install the Debian packages in scripts/debian-packages.txt when any is missing.

# `make format` rewrites the C++ sources in the house style (.clang-format);
# `make format-check` only reports the files that differ from it.

# `make test SANITIZE=1` builds and tests under AddressSanitizer and
# UndefinedBehaviorSanitizer in its own folder. `make fuzz` runs every fuzz
# target for FUZZ_SECONDS each (clang's libFuzzer; not part of `make test`).

SANITIZE ?= 0
ifeq ($(SANITIZE),1)
BUILD    ?= build-sanitize
else
BUILD    ?= build
endif
BENCHDIR ?= build-bench
FUZZDIR  ?= build-fuzz
FUZZ_SECONDS ?= 60
CLANG_FORMAT ?= clang-format-14
# Every tracked C++ file, so build folders and generated sources stay out.
FORMAT_FILES = $(shell git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
ifeq ($(SANITIZE),1)
override CMAKE_FLAGS += -DTILLORY_SANITIZE=ON
# Leaks are left to the fuzz runs: Qt and the desktop libraries keep caches
# for the life of the process.
export ASAN_OPTIONS ?= detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
endif

.PHONY: all deps configure build run test bench fuzz gallery install clean format format-check

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "make run: no graphical session here (neither DISPLAY nor WAYLAND_DISPLAY is set)."; \
		echo "Tillory is a desktop tray application; start it from a desktop session."; \
		exit 1; \
	fi
	$(BUILD)/src/app/tillory

test: format-check build
	scripts/test-session.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCHDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLORY_TESTS=ON -DTILLORY_BENCH=ON
	cmake --build $(BENCHDIR) -j $(JOBS)
	scripts/test-session.sh scripts/run-benchmarks.sh $(BENCHDIR)

fuzz:
	@scripts/install-deps.sh scripts/debian-packages-fuzz.txt
	cmake -S . -B $(FUZZDIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILLORY_FUZZ=ON \
		-DCMAKE_CXX_COMPILER=clang++-14
	cmake --build $(FUZZDIR) -j $(JOBS)
	scripts/run-fuzz.sh $(FUZZDIR) $(FUZZ_SECONDS)

gallery: build
	mkdir -p gallery
	TILLORY_GALLERY_DIR=$(CURDIR)/gallery QT_QPA_PLATFORM=offscreen $(BUILD)/tests/receipts/receipts_tests --gtest_filter='Gallery*'
	TILLORY_GALLERY_DIR=$(CURDIR)/gallery QT_QPA_PLATFORM=offscreen $(BUILD)/tests/editor/editor_tests --gtest_filter='Gallery*'
	@echo "Receipt and share images written to gallery/"

format:
	@$(CLANG_FORMAT) -i $(FORMAT_FILES)

format-check: deps
	@out=$$($(CLANG_FORMAT) --dry-run $(FORMAT_FILES) 2>&1) || { echo "$$out"; exit 1; }; \
	if [ -n "$$out" ]; then \
		echo "$$out" | sed -n 's/:[0-9]*:[0-9]*: warning: .*//p' | sort -u | sed 's/^/Not in the house style: /'; \
		echo "make format-check: run 'make format' to fix."; \
		exit 1; \
	fi

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(BENCHDIR) $(FUZZDIR) build-sanitize
