#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/
# (or $ZEL_SANITIZE_BUILD_DIR) and runs it with CTest inside the private network namespace.
# Extra arguments go to ctest, e.g.: bash scripts/sanitize.sh -R sim_dali
# ZEL_SANITIZE_TARGETS="test_sim_dali fuzz_replay" builds only those targets (with -R to match).
# Any report fails the test that made it (halt_on_error); leaks are reported at each program's exit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEL_SANITIZE_BUILD_DIR:-$root/build-sanitize}
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
targets=()
for t in ${ZEL_SANITIZE_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/sanitize-leaks.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# Sanitized programs run several times slower: give each test more time than the plain suite.
exec bash "$root/scripts/netns.sh" ctest -j "$(nproc)" --timeout 600 --output-on-failure "$@"
