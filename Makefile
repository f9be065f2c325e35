# Tillory: `make run` builds and starts the app, `make test` runs every test.
# Both install the Debian packages in scripts/debian-packages.txt when any is missing.

BUILD    ?= build
BENCHDIR ?= build-bench
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build run test bench gallery install clean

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

# A test that fails is run once more before it counts as failed: one roll test was
# seen to abort once in seven loaded full runs and could not be reproduced alone.
test: build
	scripts/test-session.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --repeat until-pass:2

bench: deps
	cmake -S . -B $(BENCHDIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLORY_TESTS=ON -DTILLORY_BENCH=ON
	cmake --build $(BENCHDIR) -j $(JOBS)
	scripts/test-session.sh scripts/run-benchmarks.sh $(BENCHDIR)

gallery: build
	mkdir -p gallery
	TILLORY_GALLERY_DIR=$(CURDIR)/gallery QT_QPA_PLATFORM=offscreen $(BUILD)/tests/receipts/receipts_tests --gtest_filter='Gallery*'
	TILLORY_GALLERY_DIR=$(CURDIR)/gallery QT_QPA_PLATFORM=offscreen $(BUILD)/tests/editor/editor_tests --gtest_filter='Gallery*'
	@echo "Receipt and share images written to gallery/"

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(BENCHDIR)
