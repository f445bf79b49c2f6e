# The two entry points of the README.
#   make run    builds quendalor (optimised) and runs the bundled example guests
#   make check  builds everything with sanitizers and runs every test
JOBS ?= $(shell nproc)

.PHONY: run check build-release build-test bench clean

build-release:
	./scripts/install-deps.sh
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDALOR_SANITIZE=OFF
	ninja -C build/release -j $(JOBS) quendalor plugin_ombin ombrel_print guests

run: build-release
	./scripts/run-examples.sh build/release

build-test:
	./scripts/install-deps.sh
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENDALOR_SANITIZE=ON
	ninja -C build/test -j $(JOBS)

check: build-test
	cd build/test && QUENDALOR_SOURCE_DIR=$(CURDIR) QUENDALOR_BUILD_DIR=$(CURDIR)/build/test ctest --output-on-failure -j $(JOBS)

bench: build-release
	ninja -C build/release -j $(JOBS) bench_all
	./scripts/run-bench.sh build/release

clean:
	rm -rf build
