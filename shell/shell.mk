# Desktop shell: C++ (GTK 3 + WebKitGTK 4.1). Included by the top Makefile.
SHELL_DIR := $(ROOT)/shell
SHELL_BUILD := $(BUILD)/shell

.PHONY: shell shell-test shell-bench package

# The asset table is generated from ui/dist, so the UI is built first.
shell: ui
	cmake -S $(SHELL_DIR) -B $(SHELL_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(SHELL_BUILD) -j $(JOBS)

# Unit tests, then the real executable under Xvfb with its own session bus.
# The session's activated services chatter on stderr; it is kept in a log.
shell-test: shell
	cd $(SHELL_BUILD) && ctest --output-on-failure
	dbus-run-session -- python3 $(SHELL_DIR)/tests/e2e/run_e2e.py $(SHELL_BUILD) 2> $(SHELL_BUILD)/e2e-session.log \
	  || { tail -n 40 $(SHELL_BUILD)/e2e-session.log; exit 1; }

shell-bench: shell
	mkdir -p $(BUILD)/bench
	dbus-run-session -- python3 $(SHELL_DIR)/tests/bench/bench.py $(SHELL_BUILD) $(BUILD)/bench/shell.tsv 2> $(SHELL_BUILD)/bench-session.log

# Debian package with the executable, the .desktop file and the icons.
package: shell
	cd $(SHELL_BUILD) && cpack -G DEB

TEST_TARGETS += shell-test
BENCH_TARGETS += shell-bench
