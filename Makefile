# make run: set up, build and start the program. make test: set up, build, run every test.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKW_WERROR=ON

.PHONY: deps configure build run test test-asan bench soak fuzz clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/kelpwave $(ARGS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 300
	$(MAKE) test-asan

# Every test again (windows, the program's smoke test and the fuzz replays included)
# under AddressSanitizer with leak detection and UndefinedBehaviorSanitizer. The
# sanitizer options live in the test programs (tests/support/sanitizer_options.h).
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKW_WERROR=ON -DKW_SANITIZE=ON -DKW_BENCH=OFF >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 600

# Every bench, each to its end; fails afterwards when any of them failed.
bench: build
	@failed=; for b in $(BUILD)/bench/*_bench; do \
	    [ -x "$$b" ] || continue; \
	    QT_QPA_PLATFORM=offscreen "$$b" || failed="$$failed $$(basename $$b)"; \
	done; \
	if [ -n "$$failed" ]; then echo "benchmarks failed:$$failed"; exit 1; fi

# One hour of a heat at 50 frames a second from the simulated camera, time-compressed
# (SOAK_MINUTES sets the heat minutes); not part of CI. Fails on a lost frame or growth
# of the resident memory. Then four minutes of a real-time capture with every timer of
# the program firing (SOAK_SECONDS, SOAK_TIMER_SCALE, SOAK_BALLAST_MB); fails on a lost
# frame or a process forked.
soak: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/heat_soak
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/capture_timers_soak

# Every reader under libFuzzer (clang), each for FUZZ_TIME seconds, starting from its
# saved inputs in fuzz/corpus/<first word of its name>; new inputs are kept in
# $(FUZZ_BUILD)/corpus_<harness>, crashes in $(FUZZ_BUILD)/crashes.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 120
FUZZERS    := $(basename $(notdir $(wildcard fuzz/*_fuzz.cpp)))
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKW_SANITIZE=ON -DKW_FUZZ=ON -DKW_WINDOW_TESTS=OFF -DKW_BENCH=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZERS)
	mkdir -p $(FUZZ_BUILD)/crashes
	@set -e; for f in $(FUZZERS); do \
	    corpus=$$(echo $$f | sed -E 's/^([a-z]+).*/\1/'); \
	    dict=; [ -f fuzz/$$corpus.dict ] && dict=-dict=$(CURDIR)/fuzz/$$corpus.dict; \
	    mkdir -p $(FUZZ_BUILD)/corpus_$$f; \
	    echo "== $$f"; \
	    (cd $(FUZZ_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ./fuzz/$$f -max_total_time=$(FUZZ_TIME) -max_len=600000 -rss_limit_mb=4096 $$dict -artifact_prefix=crashes/ corpus_$$f $(CURDIR)/fuzz/corpus/$$corpus); \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
