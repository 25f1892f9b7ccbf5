# Thin wrapper over CMake presets. Every target first makes sure the Debian
# packages it needs are there (scripts/install-deps, by group), so a fresh
# machine needs nothing but these commands.
PRESET ?= $(if $(CI),ci,debug)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_DIR = build/$(PRESET)
INSTALL_DEPS = bash scripts/install-deps

.PHONY: deps configure build test run clean

deps:
	@$(INSTALL_DEPS) run test

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

run:
	@$(INSTALL_DEPS) run
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): try 'xvfb-run make run'."; \
	  exit 1; \
	fi
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target varnicle
	@./build/release/bin/varnicle

# The README's pictures: the real window on Qt's offscreen platform, with a
# three-credit report, with a failed check, and with a caret and a selection in
# the report (docs/screenshot*.png); and the shipped program on a headless
# weston after a check through the loopback service, as weston's screenshooter
# takes it (docs/screenshot-wayland.png; root, for the service's private CA).
.PHONY: screenshot
screenshot: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target varnicle_screenshot varnicle_wayland_screenshot
	@mkdir -p docs
	@QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 ./$(BUILD_DIR)/tools/varnicle_screenshot \
	  docs/screenshot.png docs/screenshot-failure.png docs/screenshot-selection.png
	@./$(BUILD_DIR)/tools/varnicle_wayland_screenshot docs/screenshot-wayland.png

# varnicle-cli's module in a real waybar, the bar of a headless sway, after a
# check through the loopback service, as grim takes it (docs/screenshot-waybar.png;
# root, for the service's private CA; sway and waybar run as nobody).
.PHONY: waybar-screenshot
waybar-screenshot: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target varnicle_waybar_screenshot
	@mkdir -p docs
	@./$(BUILD_DIR)/tools/varnicle_waybar_screenshot docs/screenshot-waybar.png

# varnicle-tray in waybar's tray on a headless sway, with mako's reminder of the
# credit two hours from its expiry, as the tray's process test runs it
# (docs/screenshot-tray.png, docs/screenshot-tray-notification.png; root, as above).
.PHONY: tray-screenshot
tray-screenshot: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target varnicle_tray_process_tests varnicle-tray
	@mkdir -p docs
	@VARNICLE_TRAY_SCREENSHOT=$(CURDIR)/docs/screenshot-tray.png \
	  VARNICLE_NOTIFICATION_SCREENSHOT=$(CURDIR)/docs/screenshot-tray-notification.png \
	  ctest --test-dir $(BUILD_DIR) -R '^TrayProcessTest\.TheIconShows' --output-on-failure

clean:
	@rm -rf build

# ---- lint -----------------------------------------------------------------------
# The formatting of every tracked source, the face rule (no file outside a
# module includes its internal/ headers), then clang-tidy over every source the
# lint preset builds (program, tests, benchmarks, fuzz targets); any finding fails.
.PHONY: lint
lint:
	@$(INSTALL_DEPS) run test lint fuzz bench
	@git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror
	@bash scripts/check-faces
	@cmake --preset lint >/dev/null
	@cmake --build --preset lint -j $(JOBS)

# ---- sanitizers -------------------------------------------------------------------
# The whole suite under ASan+UBSan, the threaded tests under TSan. The sanitizer
# options and the TSan test selection live in the asan and tsan test presets, so
# `ctest --preset asan` alone runs the tests the same way.
.PHONY: sanitize
sanitize:
	@$(INSTALL_DEPS) run test
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan

# ---- fuzzing ----------------------------------------------------------------------
# Each target runs from a copy of its seed corpus under build/fuzz/run/, so the
# corpus in the repository never grows; a crash leaves its input there.
FUZZ_TARGETS = json local_time report session_file response_body
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 30
FUZZ_RUN_DIR = build/fuzz/run

# The targets run side by side, each for the same time (a smoke run's 30 s are
# wall-clock time, the same on two cores as on eight), and each is reported in
# turn once all have ended.
define run_fuzzers
	@for t in $(FUZZ_TARGETS); do \
	  dir=$(FUZZ_RUN_DIR)/$$t; rm -rf $$dir; mkdir -p $$dir/corpus $$dir/crashes; \
	  cp fuzz/corpus/$$t/* $$dir/corpus/; \
	  ( build/fuzz/fuzz/$${t}_fuzz -max_total_time=$(1) -max_len=4096 -timeout=10 \
	      -print_final_stats=1 -artifact_prefix=$$dir/crashes/ $$dir/corpus >$$dir/log 2>&1; \
	    echo $$? >$$dir/status ) & \
	done; wait; \
	for t in $(FUZZ_TARGETS); do \
	  dir=$(FUZZ_RUN_DIR)/$$t; \
	  if [ "$$(cat $$dir/status)" != 0 ]; then \
	    tail -n 40 $$dir/log; echo "fuzz $$t: failed; input and log in $$dir"; exit 1; \
	  fi; \
	  echo "fuzz $$t: $(1) s, $$(grep -o 'stat::number_of_executed_units: *[0-9]*' $$dir/log | grep -o '[0-9]*$$') runs," \
	       "$$(grep -E '^#[0-9]+' $$dir/log | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')"; \
	done
endef

.PHONY: fuzz-build fuzz fuzz-smoke
fuzz-build:
	@$(INSTALL_DEPS) run fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	$(call run_fuzzers,$(FUZZ_SECONDS))

fuzz-smoke: fuzz-build
	$(call run_fuzzers,$(FUZZ_SMOKE_SECONDS))

# ---- benchmarks, soak, package ------------------------------------------------------
# The benchmarks and the soak build Release in their own directory. The program
# benchmark and the soak need root: the loopback service they check against gives
# their process tree a private CA bundle (tests/support/loopback_service.hpp).
.PHONY: bench soak package
bench:
	@$(INSTALL_DEPS) run test bench
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS) --target varnicle_json_bench varnicle_program_bench \
	  varnicle_viewer_bench
	@./build/bench/bench/varnicle_json_bench
	@./build/bench/bench/varnicle_program_bench
	@./build/bench/bench/varnicle_viewer_bench
	@cmake --build --preset bench -j $(JOBS) --target varnicle_cli_bench
	@./build/bench/bench/varnicle_cli_bench
	@cmake --build --preset bench -j $(JOBS) --target varnicle_tray_bench
	@./build/bench/bench/varnicle_tray_bench 1000

soak:
	@$(INSTALL_DEPS) run test bench
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS) --target varnicle_soak
	@timeout 1800 ./build/bench/bench/soak/varnicle_soak 200 1000

# The .deb of the release build, then the checks on what it holds: lintian, a
# manual page and a valid desktop entry for each program, hardening-check on the packaged binaries
# themselves (both programs and the proxy helper), and libproxy among the
# dependencies with its plugins recommended. hardening-check's control-flow test looks for the CET marks, which
# the linker sets only when every input has them; Debian 12's glibc start files
# (Scrt1.o, crti.o, crtn.o) have none, so no binary linked here carries them
# (Debian's own /usr/bin/curl neither). That test is left out, and every object
# of ours is checked for the marks instead. Its stack-clash test says "unknown"
# when no function has a frame large enough to need probes; that is no failure.
# The proxy helper is built with the same fortification, but its only
# fortifiable calls (read and write into buffers of known size) are ones the
# compiler proves safe and leaves unchecked, which the fortify test takes for
# unprotected; that test is left out for the helper alone.
PACKAGE_DIR = build/package
package:
	@$(INSTALL_DEPS) run package
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@rm -rf $(PACKAGE_DIR)
	@cpack --preset package >/dev/null
	@lintian --fail-on error $(PACKAGE_DIR)/varnicle_*.deb
	@dpkg-deb -x $(PACKAGE_DIR)/varnicle_*.deb $(PACKAGE_DIR)/contents
	@for p in varnicle varnicle-cli varnicle-tray; do \
	  test -s $(PACKAGE_DIR)/contents/usr/share/man/man1/$$p.1.gz || \
	    { echo "$$p: no manual page in the package"; exit 1; }; \
	done
	@test -s $(PACKAGE_DIR)/contents/usr/share/man/ko/man1/varnicle-cli.1.gz || \
	  { echo "varnicle-cli: no Korean manual page in the package"; exit 1; }
	@hardening-check --nocfprotection $(PACKAGE_DIR)/contents/usr/bin/varnicle \
	  $(PACKAGE_DIR)/contents/usr/bin/varnicle-cli $(PACKAGE_DIR)/contents/usr/bin/varnicle-tray
	@desktop-file-validate $(PACKAGE_DIR)/contents/usr/share/applications/varnicle-tray.desktop
	@hardening-check --nocfprotection --nofortify \
	  $(PACKAGE_DIR)/contents/usr/libexec/varnicle/varnicle-proxy-resolver
	@dpkg-deb -f $(PACKAGE_DIR)/varnicle_*.deb Depends | grep -q 'libproxy1v5' || \
	  { echo "the package does not depend on libproxy"; exit 1; }
	@dpkg-deb -f $(PACKAGE_DIR)/varnicle_*.deb Recommends | grep -q 'libproxy1-plugin-webkit' || \
	  { echo "the package does not recommend libproxy's plugins"; exit 1; }
	@dpkg-deb -f $(PACKAGE_DIR)/varnicle_*.deb Recommends | grep -q 'qt6-translations-l10n' || \
	  { echo "the package does not recommend Qt's translations"; exit 1; }
	@if [ "$$(uname -m)" = x86_64 ]; then \
	  for o in $$(find build/release -name '*.o'); do \
	    readelf -n "$$o" | grep -q 'x86 feature: IBT, SHSTK' || \
	      { echo "$$o: built without -fcf-protection"; exit 1; }; \
	  done; \
	fi
	@ls $(PACKAGE_DIR)/varnicle_*.deb

include cmake/windows.mk
