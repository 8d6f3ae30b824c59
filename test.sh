#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
#   ./test.sh            the test build in build-test/ (what CI runs)
#   ./test.sh --tsan     a ThreadSanitizer build in build-tsan/ (on demand, not run by CI)
#   extra arguments after the options are passed to ctest (for example -R tst_program)
set -euo pipefail
cd "$(dirname "$0")"

sanitize=address
builddir=build-test
if [ "${1:-}" = "--tsan" ]; then
    sanitize=thread
    builddir=build-tsan
    shift
fi

scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # The tests share precompiled headers, which the cache takes only with these two allowances.
    export CCACHE_SLOPPINESS=pch_defines,time_macros
fi

jobs=$(nproc)
cmake -S . -B "$builddir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFONEDESK_SANITIZE="$sanitize" "${launcher[@]}"
cmake --build "$builddir" --parallel "$jobs"
cd "$builddir"
# Most tests spend their time waiting on their servers, sockets and timers, not computing: on a small
# machine more of them run at once than there are cores (at least four), so the cores stay busy.
test_jobs=$(( jobs < 4 ? 4 : jobs ))
status=0
ctest --output-on-failure --parallel "$test_jobs" "$@" || status=$?
if [ "$status" -ne 0 ]; then
    python3 ../scripts/failed-tests-summary.py .
fi
exit "$status"
