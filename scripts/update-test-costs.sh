#!/usr/bin/env bash
# Rewrites tests/test_costs.txt from the seconds CTest recorded for each test in a build tree
# (build-test/ unless one is given), after a whole run of the suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
record="${1:-build-test}/Testing/Temporary/CTestCostData.txt"
{
    echo "# Seconds each test took in a whole run of the suite, costliest first: the order CTest starts them in"
    echo "# when it has no record of its own (a fresh build tree). scripts/update-test-costs.sh rewrites it."
    awk 'NF == 3 && $1 ~ /^tst_/ { printf "%s %d\n", $1, $3 + 0.5 }' "$record" | sort -k2,2nr -k1,1
} > tests/test_costs.txt
