#!/usr/bin/env python3
"""After a failed CTest run: for each failed test, the lines that say why, and how its output ended.

A test's whole output can run to thousands of lines, and a reader of a CI log often sees only a part
of it. This prints, at the very end of the log, what QtTest and the sanitizers said of the failure
and the last lines each failed test wrote, so that a failure seen once can be read without a rerun.

Usage: failed-tests-summary.py [build-dir]
"""

import re
import sys
from pathlib import Path

TAIL_LINES = 12
MAX_REASON_LINES = 30
REASON = re.compile(r"FAIL!|^\s+Loc: |XPASS|QFATAL|ERROR: |SUMMARY: |runtime error:|Tracer caught|"
                    r"Received signal|Caught signal|Killed|Segmentation|Aborted|could not connect|broke")


def outputs(log_text):
    """Yields (name, output lines, end lines) per test section of LastTest.log."""
    pattern = re.compile(r'^\d+/\d+ Test: (\S+)\n(.*?)^Output:\n-+\n(.*?)^<end of output>\n(.*?)^"\1" end time',
                         re.S | re.M)
    for match in pattern.finditer(log_text):
        yield match.group(1), match.group(3).splitlines(), match.group(4).splitlines()


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    temporary = build / "Testing" / "Temporary"
    failed_file = temporary / "LastTestsFailed.log"
    log_file = temporary / "LastTest.log"
    if not failed_file.exists() or not log_file.exists():
        return 0
    failed = {line.split(":", 1)[1].strip() for line in failed_file.read_text(errors="replace").splitlines()
              if ":" in line}
    if not failed:
        return 0
    print("\n==== Why the failed tests failed ====")
    for name, lines, end in outputs(log_file.read_text(errors="replace")):
        if name not in failed:
            continue
        verdict = "; ".join(line.strip() for line in end if line.startswith("Test "))
        print(f"\n--- {name}: {len(lines)} lines of output; {verdict}")
        reasons = [line for line in lines if REASON.search(line)]
        for line in reasons[:MAX_REASON_LINES]:
            print(f"  why: {line[:300]}")
        if len(reasons) > MAX_REASON_LINES:
            print(f"  why: … {len(reasons) - MAX_REASON_LINES} more")
        for line in lines[-TAIL_LINES:]:
            print(f"  end: {line[:300]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
