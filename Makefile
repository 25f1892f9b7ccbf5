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

# The README's pictures: the real window on Qt's offscreen platform, once with a
# three-credit report and once with a failed check (docs/screenshot*.png).
.PHONY: screenshot
screenshot: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target varnicle_screenshot
	@mkdir -p docs
	@QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 ./$(BUILD_DIR)/tests/app/varnicle_screenshot \
	  docs/screenshot.png docs/screenshot-failure.png

clean:
	@rm -rf build

# ---- benchmarks, soak, package ------------------------------------------------------
# All three build Release in their own directories. The soak needs root: it gives
# its own process tree a private CA bundle (see tests/soak/loopback_service.hpp).
.PHONY: bench soak package
bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS) --target varnicle_json_bench varnicle_program_bench
	@./build/bench/bench/varnicle_json_bench
	@./build/bench/bench/varnicle_program_bench

soak: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS) --target varnicle_soak
	@timeout 1800 ./build/bench/bench/soak/varnicle_soak 200 1000

package: deps
	@cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build build/package -j $(JOBS) --target varnicle
	@rm -f build/package/varnicle_*.deb
	@cd build/package && cpack -G DEB >/dev/null
	@lintian --fail-on error build/package/varnicle_*.deb
	@ls build/package/varnicle_*.deb
