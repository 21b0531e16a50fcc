# Quelvo Note: the two commands a new machine needs are `make run` and `make test`.
# Each component adds its own targets through its `*.mk` file; this file only
# wires them together.

SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD := $(ROOT)/build
JOBS ?= 2

TEST_TARGETS :=
BENCH_TARGETS :=

.PHONY: all setup ui ui-test ui-e2e test run bench package clean

all: ui

setup:
	@bash $(ROOT)/scripts/setup.sh

ui: setup
	cd $(ROOT)/ui && npm run --silent build

ui-test: setup
	cd $(ROOT)/ui && npx --no-install tsc --noEmit -p . && npx --no-install vitest run

# The browser tests sync through the real server binary: build it first, so
# that they never run against one older than its sources.
ui-e2e: ui server
	cd $(ROOT)/ui && npx --no-install vitest run -c vitest.e2e.config.ts

-include $(ROOT)/server/server.mk
-include $(ROOT)/shell/shell.mk

# Web UI start-up with 10,000 and 50,000 notes against a raw IndexedDB read,
# the list, CPU per keystroke with 10,000 notes against 20 (these need the
# build), and the notes core: store updates, keystroke cost and search.
BENCH_TARGETS += ui-bench
.PHONY: ui-bench
ui-bench: ui
	node $(ROOT)/bench/startup/ui-startup.mjs
	node $(ROOT)/bench/list/ui-list.mjs
	node $(ROOT)/bench/list/ui-keystroke.mjs
	cd $(ROOT)/ui && npx --no-install vitest run -c notes/bench/vitest.config.ts

# The diary: expanding a year of 2,000 events against one day, and opening
# the month view of that diary against opening its week view.
BENCH_TARGETS += diary-bench
.PHONY: diary-bench
diary-bench: ui
	cd $(ROOT)/ui && npx --no-install vitest run -c diary/bench/vitest.config.ts
	node $(ROOT)/bench/diary/ui-month.mjs

# Sync merge speed and text-state memory with 10,000 notes; a new device's
# first sync through the real server into its database (needs both builds).
BENCH_TARGETS += sync-bench
.PHONY: sync-bench
sync-bench: ui server
	cd $(ROOT)/ui && npx --no-install vitest run -c sync/vitest.bench.config.ts
	node $(ROOT)/bench/sync/ui-first-sync.mjs

# Editor typing latency and opening a long note, against a bare contenteditable (needs the build).
BENCH_TARGETS += editor-bench
.PHONY: editor-bench
editor-bench: ui
	node $(ROOT)/bench/editor/editor-typing.mjs

# Adding a 4000×3000 photograph to a note, against one bare decode, scale and encode (needs the build).
BENCH_TARGETS += media-bench
.PHONY: media-bench
media-bench: ui
	node $(ROOT)/bench/media/ui-compress.mjs

# Note format: renderer, reader and writer over a 1 MB corpus, against markdown-it's render.
BENCH_TARGETS += format-bench
.PHONY: format-bench
format-bench: setup
	cd $(ROOT)/ui && npx --no-install vitest run -c editor/bench/vitest.config.ts

# The link graph for 5,000 notes with 20,000 links, against reading their link targets.
BENCH_TARGETS += links-bench
.PHONY: links-bench
links-bench: setup
	cd $(ROOT)/ui && npx --no-install vitest run -c links/bench/vitest.config.ts

# Export: a Markdown ZIP of 10,000 notes against fflate storing the same
# bytes, and a Word file of a 200 KB note against markdown-it rendering it.
# Import: a 2,000-note vault against reading the same files.
BENCH_TARGETS += transfer-bench
.PHONY: transfer-bench
transfer-bench: setup
	cd $(ROOT)/ui && npx --no-install vitest run -c transfer/bench/vitest.config.ts

# Backups: a full ZIP and a full JSON backup of 10,000 notes against reading
# the same records from the same database.
BENCH_TARGETS += backup-bench
.PHONY: backup-bench
backup-bench: setup
	cd $(ROOT)/ui && npx --no-install vitest run -c backup/bench/vitest.config.ts

# UI unit tests first: they are fastest to fail.
test: ui-test $(TEST_TARGETS) ui-e2e

bench: $(BENCH_TARGETS)
	@bash $(ROOT)/bench/run.sh

run: setup
	@bash $(ROOT)/scripts/run.sh

clean:
	rm -rf $(BUILD) $(ROOT)/ui/dist
