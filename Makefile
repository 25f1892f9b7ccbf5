# Thin wrapper over CMake presets. Every target first makes sure the Debian
# packages are there, so a fresh machine needs nothing but these commands.
PRESET ?= $(if $(CI),ci,debug)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_DIR = build/$(PRESET)

.PHONY: deps configure build test run clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

run: deps
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): try 'xvfb-run make run'."; \
	  exit 1; \
	fi
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target varnicle
	@./build/release/app/varnicle

clean:
	@rm -rf build
