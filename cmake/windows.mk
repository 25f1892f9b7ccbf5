# ---- Windows: the mingw-w64 cross-build, run under wine -----------------------------
# Included by the Makefile. The Windows libraries come from Debian's sources
# through scripts/build-windows-deps, into build/windows-deps (built once).
# windows-core-test needs no Qt, so CI runs it (about 13 minutes on two idle
# cores from nothing: 10.5 for the libraries, 2.5 to build and run the tests);
# everything else needs Qt for Windows (30-40 minutes to build once), so it
# runs by hand.
WINDOWS_VERSION := $(shell sed -n -E 's/^project.varnicle VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
WINDOWS_PACKAGE = build/windows/varnicle-$(WINDOWS_VERSION)-windows-x86_64
# Test executables and what each needs on top of the common environment. A
# Windows process cannot change its zone, and wine gives it the one TZ names,
# so the report tests run once in Seoul's zone and once in Berlin's (for the
# daylight-saving rows); the tests of the other zone skip themselves.
# The console tests need a console, which wine makes for a terminal. The
# key-log and weak-configuration tests get the variable curl and OpenSSL read
# once per process, as their ctest launcher gives it on Linux.
WINDOWS_CORE_TESTS = varnicle_common_tests varnicle_report_tests:TZ=Asia/Seoul \
  varnicle_report_tests:TZ=Europe/Berlin varnicle_signin_tests varnicle_service_tests \
  varnicle_service_key_log_tests:SSLKEYLOGFILE=$(CURDIR)/build/windows-core/tests/service/key_log/keys.txt \
  varnicle_service_weak_tls_tests:OPENSSL_CONF=$(CURDIR)/tests/data/service/weak_openssl.cnf \
  varnicle_transfer_outcome_tests varnicle_check_tests varnicle_cli_tests:TZ=Asia/Seoul \
  varnicle_standard_streams_tests:console varnicle_cli_windows_process_tests:console
WINDOWS_APP_TESTS = varnicle_app_tests:TZ=Asia/Seoul:QT_QPA_PLATFORM=windows \
  varnicle_tray_tests:TZ=Asia/Seoul:QT_QPA_PLATFORM=windows \
  varnicle_tray_windows_process_tests:QT_QPA_PLATFORM=windows

.PHONY: windows-deps windows-core-test windows-qt windows windows-test windows-package \
  windows-screenshot windows-tray-screenshot windows-installer-screenshot

windows-deps:
	@bash scripts/install-deps windows

windows-core-test: windows-deps
	@bash scripts/build-windows-deps core
	@cmake --preset windows-core $(if $(CI),-DVARNICLE_WERROR=ON) >/dev/null
	@cmake --build --preset windows-core -j $(JOBS)
	@scripts/windows-test-run build/windows-core $(WINDOWS_CORE_TESTS)

# The package needs the runtime libraries and Qt; GoogleTest only the tests.
windows-qt: windows-deps
	@bash scripts/build-windows-deps runtime qt

windows: windows-qt
	@cmake --preset windows -DBUILD_TESTING=OFF >/dev/null
	@cmake --build --preset windows -j $(JOBS) --target varnicle varnicle-cli varnicle-tray
	@ls -l build/windows/app/varnicle.exe build/windows/cli/varnicle-cli.exe \
	  build/windows/tray/varnicle-tray.exe

# The widget tests need the windows platform plugin, which needs a display.
# Then the installer, installed and removed silently in a wine prefix of its own
# (on a display too, so that the uninstall meets a running tray).
windows-test: windows-package
	@bash scripts/build-windows-deps tests
	@cmake --preset windows -DBUILD_TESTING=ON >/dev/null
	@cmake --build --preset windows -j $(JOBS)
	@xvfb-run -a -s "-screen 0 1280x1024x24" \
	  scripts/windows-test-run build/windows $(WINDOWS_CORE_TESTS) $(WINDOWS_APP_TESTS)
	@xvfb-run -a scripts/windows-installer-test $(WINDOWS_PACKAGE)-setup.exe

windows-package: windows
	@packaging/windows/make-package build/windows/app/varnicle.exe \
	  "$$(dirname "$$(ls build/windows-deps/qtbase-*-network/.built | head -n 1)")" \
	  $(WINDOWS_VERSION) build/windows build/windows/cli/varnicle-cli.exe \
	  build/windows/tray/varnicle-tray.exe

# The not-found picture, then a report through the loopback service (the stage
# is a Linux program of the debug build; root, for the service's private CA),
# then the tray's icon after its check through the same service.
windows-screenshot: windows-package configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target varnicle_windows_report_stage
	@mkdir -p docs
	@scripts/windows-screenshot $(WINDOWS_PACKAGE).zip docs/screenshot-windows.png
	@scripts/windows-screenshot $(WINDOWS_PACKAGE).zip docs/screenshot-windows-report.png \
	  $(BUILD_DIR)/tools/varnicle_windows_report_stage
	@scripts/windows-tray-screenshot $(WINDOWS_PACKAGE).zip docs/screenshot-tray-windows.png \
	  $(BUILD_DIR)/tools/varnicle_windows_report_stage

# The tray's picture alone.
windows-tray-screenshot: windows-package configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target varnicle_windows_report_stage
	@mkdir -p docs
	@scripts/windows-tray-screenshot $(WINDOWS_PACKAGE).zip docs/screenshot-tray-windows.png \
	  $(BUILD_DIR)/tools/varnicle_windows_report_stage

# The installer's pages and the Apps & features entry it leaves.
windows-installer-screenshot: windows-package
	@scripts/windows-installer-screenshot $(WINDOWS_PACKAGE)-setup.exe docs
