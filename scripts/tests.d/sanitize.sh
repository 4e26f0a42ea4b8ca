#!/usr/bin/env bash
# The whole test suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (LeakSanitizer comes with the former): the
# plug-in file, the simulated host, the boards and every test program, in
# build/sanitize. Any report fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cd "$here"
jobs=${PINWRIGHT_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The emulated board suppresses simavr's own leaks; the list of suppressions
# used would otherwise land on the standard error of every program that ran
# it, which the command-line tests read.
export LSAN_OPTIONS=${LSAN_OPTIONS:-print_suppressions=0}
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"
