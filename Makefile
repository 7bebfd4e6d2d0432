# Front end to CMake: `make run` and `make test` are all a user needs. Both first install the
# Debian packages they miss (tools/packages, from package/debian-packages).
BUILD ?= build
JOBS ?= $(shell nproc)
ARGS ?=
# The source tree is where this file is, so that `make -f .../Makefile` works from anywhere.
SOURCE := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
PACKAGES := sh $(SOURCE)/tools/packages ensure
# The build's progress without a line for every directory the inner makes enter and leave.
MAKEFLAGS += --no-print-directory

.PHONY: all build run demo test unit e2e install install-built uninstall deb asan tsan soak bench fuzz clean \
	pictures translations packages-build packages-test packages-bench packages-fuzz
# One step after the other: the packages before the configure that needs them.
.NOTPARALLEL:

all: build

packages-build:
	@$(PACKAGES) build
packages-test:
	@$(PACKAGES) build test
packages-bench:
	@$(PACKAGES) build bench
packages-fuzz:
	@$(PACKAGES) build fuzz

# Configured until a configure succeeds (its Makefile is there); after that the build itself
# configures again when a CMake file changes, so that a make with nothing changed does nothing.
$(BUILD)/Makefile: | packages-build
	@cmake -S $(SOURCE) -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: packages-build $(BUILD)/Makefile
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone, not the tests, in the directory make was started in; its messages from
# the catalogs of the build.
run: packages-build $(BUILD)/Makefile
	@cmake --build $(BUILD) -j $(JOBS) --target karvento karvento_catalogs
	@KARVENTO_LOCALEDIR="$(abspath $(BUILD))/locale" "$(abspath $(BUILD))/karvento" $(ARGS)

# The program on a copy of the sample database, in a scratch directory of its own that stays
# for a look afterwards; the printer's file karvento.prn lands there too.
demo: packages-build $(BUILD)/Makefile
	@cmake --build $(BUILD) -j $(JOBS) --target karvento karvento_sample karvento_catalogs
	@dir=$$(mktemp -d "$${TMPDIR:-/tmp}/karvento-demo-XXXXXX") && cp $(BUILD)/sample/ADRESSEN.kvt "$$dir/" && \
	  echo "karvento: the sample ADRESSEN, a copy in $$dir" && \
	  (cd "$$dir" && KARVENTO_LOCALEDIR="$(abspath $(BUILD))/locale" "$(abspath $(BUILD))/karvento" ADRESSEN); status=$$?; \
	  echo "karvento: the copy and what was saved stay in $$dir"; exit $$status

test: packages-test build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS) --timeout 300

# The pictures of the screens in doc/pictures, drawn anew from the screen model (a test holds
# them to what the program draws now).
pictures: build
	cd $(BUILD) && KARVENTO_WRITE_PICTURES=$(SOURCE)/doc/pictures ./karvento_tests --gtest_filter='Pictures.*'

# The messages of the sources into the catalogs po/*.po, the paragraphs of the man pages into
# man/po/*.po and the translated pages man/LANG/*.1 made anew (GNU gettext, po4a); what is new
# or changed then waits for its translation, and make test fails until it has one.
translations: packages-test
	@sh $(SOURCE)/tools/translations update

unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

e2e: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L e2e

# The programs, man pages and completions below $(PREFIX), staged under $(DESTDIR) if given:
#   make install DESTDIR=$$PWD/stage PREFIX=/usr
# `make uninstall` removes what the last `make install` of this build put there, as listed in
# $(MANIFEST): CMake's manifest, which every install and package run writes anew, copied with
# DESTDIR in front, so that a staged install is taken away where it stands.
PREFIX ?= /usr/local
MANIFEST ?= $(BUILD)/installed_files.txt
install: build
	@$(MAKE) install-built

# The install of a finished build, stripped.
install-built:
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX) --strip
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt > $(MANIFEST)

uninstall:
	cmake -DMANIFEST=$(MANIFEST) -P $(SOURCE)/cmake/uninstall.cmake

# The Debian package, in $(BUILD)/package/.
deb: build
	cd $(BUILD) && cpack -G DEB

# Unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: packages-test
	@cmake -S $(SOURCE) -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKARVENTO_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS) --target karvento_tests
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ./karvento_tests

# The unit tests under ThreadSanitizer: a large file is loaded by several threads, and a
# signal's stop request is read by the printer's waits. The tests fork children from a process
# whose helper threads stay, and some children start threads of their own (die_after_fork=0).
tsan: packages-test
	@cmake -S $(SOURCE) -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVENTO_TSAN=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target karvento_tests
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1:die_after_fork=0 ./karvento_tests --gtest_filter='-Soak.*'

# A million random keys through the program under the sanitizers; KARVENTO_SOAK_KEYS changes
# the count, KARVENTO_SOAK_SEED the first seed.
soak: packages-test
	@cmake -S $(SOURCE) -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKARVENTO_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS) --target karvento_tests
	cd build-asan && KARVENTO_SOAK_KEYS=$${KARVENTO_SOAK_KEYS:-1000000} ASAN_OPTIONS=detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ./karvento_tests --gtest_filter='Soak.Long'

# BENCH_HUGE=1 adds ten million records (a file of about 550 MB); BENCH_CORES=0 leaves out the
# runs on one and two cores.
bench: packages-bench
	@cmake -S $(SOURCE) -B build-bench -DCMAKE_BUILD_TYPE=Release -DKARVENTO_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target karvento_bench karvento_bench_report karvento kvtool
	KARVENTO_BENCH_HUGE=$(BENCH_HUGE) BENCH_CORES=$(BENCH_CORES) sh $(SOURCE)/bench/report.sh ./build-bench/karvento_bench $(BENCH_ARGS)

# The fuzz targets (clang, libFuzzer); run one on its seeds, for example
#   build-fuzz/program_fuzz -dict=tests/fuzz/program.dict -max_total_time=600 NEW tests/fuzz/corpus/program
fuzz: packages-fuzz
	@cmake -S $(SOURCE) -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DKARVENTO_FUZZ=ON -DKARVENTO_SANITIZE=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-bench build-fuzz build-notest
