#!/usr/bin/env python3
"""Runs every test function of the named test programs alone (`tst_x functionName`), each in a
process of its own with the environment and time limit CTest gives the whole program, and reports
pass or fail per function: a function that passes only after earlier ones fails here.

    scripts/run-each-function.py [--build-dir build-test] [--rows] [--jobs N] tst_a [tst_b ...]

--rows runs each data row of a function alone as well (`tst_x functionName:row`). The programs must
be built in the build tree (build-test/ unless given). Each run's output is kept in
<build-dir>/each-function/<test>/; the exit status is 0 only when every run passed.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time


def ctest_entry(build_dir, name):
    """The command and properties CTest has for the test `name`."""
    out = subprocess.run(["ctest", "--show-only=json-v1", "-R", "^%s$" % re.escape(name)],
                         cwd=build_dir, capture_output=True, text=True, check=True).stdout
    tests = [t for t in json.loads(out).get("tests", []) if t.get("name") == name]
    if not tests:
        sys.exit("run-each-function: no test named %s in %s" % (name, build_dir))
    test = tests[0]
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    return test["command"], properties


def environment_of(properties):
    env = dict(os.environ)
    for item in properties.get("ENVIRONMENT", []):
        key, _, value = item.partition("=")
        env[key] = value
    return env


def listing(command, env, cwd, option):
    # A listing runs no test: what the program's members hold at its exit is no leak of a test's.
    env = dict(env)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    result = subprocess.run(command + [option], env=env, cwd=cwd, capture_output=True, text=True,
                            timeout=600)
    if result.returncode != 0:
        sys.exit("run-each-function: %s %s failed:\n%s%s" % (command[-1], option, result.stdout,
                                                              result.stderr))
    return result.stdout.splitlines()


def cases_of(command, env, cwd, rows):
    """Test function names, or with rows "function:row" for each data row of a function."""
    functions = [line.strip()[:-2] for line in listing(command, env, cwd, "-functions")
                 if line.strip().endswith("()")]
    if not rows:
        return functions
    # "-datatags" prints "<class> <function>" or "<class> <function> <row>" per line.
    tags = {}
    for line in listing(command, env, cwd, "-datatags"):
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in functions:
            tags.setdefault(parts[1], []).append(parts[2])
    cases = []
    for function in functions:
        cases += ["%s:%s" % (function, tag) for tag in tags[function]] if function in tags else [function]
    return cases


def first_failure(text):
    for line in text.splitlines():
        if line.startswith("FAIL!") or "ERROR: AddressSanitizer" in line or \
                "ERROR: LeakSanitizer" in line or "WARNING: ThreadSanitizer" in line:
            return line.strip()
    return ""


def run_case(command, env, cwd, timeout, case, log_dir):
    started = time.monotonic()
    try:
        result = subprocess.run(command + [case], env=env, cwd=cwd, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace",
                                timeout=timeout)
        output, status = result.stdout, result.returncode
    except subprocess.TimeoutExpired as expired:
        output = expired.stdout or ""
        if isinstance(output, bytes):
            output = output.decode(errors="replace")
        status = "timeout after %d s" % timeout
    seconds = time.monotonic() - started
    file_name = re.sub(r"[^A-Za-z0-9_.-]+", "_", case) + ".log"
    with open(os.path.join(log_dir, file_name), "w") as log:
        log.write(output)
    return case, status, seconds, first_failure(output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("tests", nargs="+", help="test program names as CTest knows them")
    parser.add_argument("--build-dir", default="build-test")
    parser.add_argument("--rows", action="store_true", help="run each data row alone too")
    parser.add_argument("--jobs", type=int, default=1,
                        help="runs at once (tests that hold a resource lock run one at a time)")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)

    failed = []
    total = 0
    for name in args.tests:
        command, properties = ctest_entry(build_dir, name)
        env = environment_of(properties)
        cwd = properties.get("WORKING_DIRECTORY", build_dir)
        timeout = int(float(properties.get("TIMEOUT", 1500)))
        jobs = 1 if properties.get("RESOURCE_LOCK") else max(1, args.jobs)
        log_dir = os.path.join(build_dir, "each-function", name)
        os.makedirs(log_dir, exist_ok=True)
        cases = cases_of(command, env, cwd, args.rows)
        print("%s: %d runs" % (name, len(cases)), flush=True)
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            runs = [pool.submit(run_case, command, env, cwd, timeout, case, log_dir) for case in cases]
            for run in runs:
                case, status, seconds, failure = run.result()
                total += 1
                if status == 0:
                    print("  PASS %s %s (%.1f s)" % (name, case, seconds), flush=True)
                else:
                    failed.append("%s %s" % (name, case))
                    print("  FAIL %s %s (%s, %.1f s) %s" % (name, case, status, seconds, failure), flush=True)
    print("%d of %d passed alone" % (total - len(failed), total))
    for case in failed:
        print("failed alone: %s" % case)
    print("logs: %s" % os.path.join(build_dir, "each-function"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
