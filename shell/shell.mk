# Desktop shell: C++ (GTK 3 + WebKitGTK 4.1). Included by the top Makefile.
SHELL_DIR := $(ROOT)/shell
SHELL_BUILD := $(BUILD)/shell

.PHONY: shell shell-test shell-bench package

# The asset table is generated from ui/dist, so the UI is built first.
shell: ui
	cmake -S $(SHELL_DIR) -B $(SHELL_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(SHELL_BUILD) -j $(JOBS)

# Unit tests, then the real executable under Xvfb with its own session bus:
# the standard unittest runner over tests/e2e/test_*.py, one file per group.
# E2E=test_window (or test_window.WindowTests.test_...) runs a part of it.
# The session's activated services chatter on stderr; it is kept in a log,
# while the runner's own report goes to the terminal.
shell-test: shell
	cd $(SHELL_BUILD) && ctest --output-on-failure
	cd $(SHELL_DIR)/tests/e2e && QUELVO_SHELL_BUILD=$(SHELL_BUILD) \
	  dbus-run-session -- sh -c 'exec python3 -m unittest -v $(E2E) 2>&1' 2> $(SHELL_BUILD)/e2e-session.log \
	  || { tail -n 40 $(SHELL_BUILD)/e2e-session.log; exit 1; }

shell-bench: shell
	mkdir -p $(BUILD)/bench
	dbus-run-session -- python3 $(SHELL_DIR)/tests/bench/bench.py $(SHELL_BUILD) $(BUILD)/bench/shell.tsv 2> $(SHELL_BUILD)/bench-session.log

# Debian package with the executable, the .desktop file and the icons.
package: shell
	cd $(SHELL_BUILD) && cpack -G DEB

TEST_TARGETS += shell-test
BENCH_TARGETS += shell-bench
