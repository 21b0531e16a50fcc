# Sync server: build, tests and benchmark. Included by the top Makefile.
SERVER_BUILD := $(BUILD)/server

.PHONY: server server-test server-bench

server: setup
	@cmake -S $(ROOT)/server -B $(SERVER_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(SERVER_BUILD) -j $(JOBS)

server-test: server
	$(SERVER_BUILD)/quelvo-server-tests
	bash $(ROOT)/server/tests/run.sh $(SERVER_BUILD)/quelvo-server

server-bench: server
	bash $(ROOT)/server/bench/run.sh $(SERVER_BUILD) $(BUILD)/bench/server.tsv

TEST_TARGETS += server-test
BENCH_TARGETS += server-bench
