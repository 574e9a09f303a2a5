# Front door: `make demo` and `make test` each do the whole set-up.
JOBS ?= $(shell nproc)
BUILD ?= build
# Rounds of the speed table: every command runs this often, the fastest kept.
SPEED_ROUNDS ?= 1
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CMAKE_FLAGS ?=
SUPP := $(CURDIR)/tests/lsan.supp
FUZZ_TARGETS := $(basename $(notdir $(wildcard fuzz/fuzz_*.cpp)))

# intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 takes a dynamic
# TLS block that malloc happens to place 16 bytes into a page for an old
# glibc header, and LeakSanitizer's tracer then dies on the way out of a
# test that passed (glibc 2.25 and later have no such header).
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS ?= suppressions=$(SUPP):print_suppressions=0

.PHONY: all deps build demo test asan asan-test fuzz fuzz-smoke format clean bench install

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/bin/vlmrender demo

test: build
	ctest --test-dir $(BUILD) --output-on-failure --timeout 300 -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DVLM_SANITIZE=ON -DBUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

asan-test: asan fuzz-smoke
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --timeout 900 -j $(JOBS)

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DVLM_FUZZ=ON -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

# A short, bounded run of every fuzz target: FUZZ_SECONDS each (20 for the
# readers fuzzed longest, FUZZ_SECONDS_SHORT for the others).
FUZZ_SECONDS ?= 20
FUZZ_SECONDS_SHORT ?= 10
FUZZ_LONG := fuzz_globepng fuzz_modelfile fuzz_y4m
fuzz-smoke: fuzz
	@for f in $(FUZZ_BUILD)/bin/fuzz_*; do \
	  [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); \
	  seconds=$(FUZZ_SECONDS_SHORT); \
	  case " $(FUZZ_LONG) " in *" $$name "*) seconds=$(FUZZ_SECONDS);; esac; \
	  echo "fuzz: $$name ($$seconds s)"; \
	  corpus=$$(mktemp -d); \
	  cp -r fuzz/corpus/$$name/. $$corpus/ 2>/dev/null || true; \
	  "$$f" -max_total_time=$$seconds -rss_limit_mb=4096 $$corpus || { rm -rf $$corpus; exit 1; }; \
	  rm -rf $$corpus; \
	done

# vlmrender, the host library, the effects and the host's data, the frei0r
# plug-ins (lib/frei0r-1) and the editors' files (share/mlt-7, share/kdenlive,
# share/shotcut) under $(PREFIX) (staged under $(DESTDIR) when given).
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	@for b in $(BUILD)/bin/bench_*; do [ -x "$$b" ] && "$$b"; done

# The speed table (Markdown on stdout): the whole vlmrender command per
# effect and light at -j 1 and -j auto, 720x576i and 1920x1080i, beside
# ffmpeg's xfade measured in the same run (a few minutes a round;
# SPEED_ROUNDS=2 keeps the fastest of two).
.PHONY: speed-table
speed-table: build
	@tools/speed-table --rounds $(SPEED_ROUNDS) $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
