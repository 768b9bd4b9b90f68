#!/usr/bin/env python3
"""clang-tidy over the sources of a compile database, skipping files already found clean.

A file is clean for a key made of clang-tidy's version, .clang-tidy, the file's compile flags
and its preprocessed text (every header it includes, so a change anywhere in them is seen),
with the source and build directories written as placeholders so that another clone of the
same tree shares the cache. Only clean results are kept: a file with findings is run (and
reported) every time.

    tidy_cached.py BUILD_DIR JOBS FILE_REGEX HEADER_REGEX

Cache: $TAVRIN_LINT_CACHE, else /var/cache/tavrin/clang-tidy for root, else
~/.cache/tavrin/clang-tidy. Prints the findings; exits 1 when there are any.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def cache_dir():
    if os.environ.get("TAVRIN_LINT_CACHE"):
        return os.environ["TAVRIN_LINT_CACHE"]
    if os.geteuid() == 0:
        return "/var/cache/tavrin/clang-tidy"
    return os.path.expanduser("~/.cache/tavrin/clang-tidy")


def preprocess_args(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c" or a.startswith("-o"):
            continue
        out.append(a)
    return out + ["-E", "-P"]


def main():
    build, jobs, pattern = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    header_filter = sys.argv[4]
    root = os.getcwd()
    entries = json.load(open(os.path.join(build, "compile_commands.json")))
    wanted = re.compile(pattern)
    entries = [e for e in entries if wanted.search(e["file"])]
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True).stdout
    config = open(os.path.join(root, ".clang-tidy"), "rb").read()
    store = cache_dir()
    os.makedirs(store, exist_ok=True)

    def normalized(data):
        return data.replace(build.encode(), b"@BUILD@").replace(root.encode(), b"@ROOT@")

    def lint(entry):
        source = entry["file"]
        args = preprocess_args(entry)
        pre = subprocess.run(args, cwd=entry["directory"], capture_output=True)
        key = None
        if pre.returncode == 0:
            h = hashlib.sha256()
            for part in (version.encode(), config, normalized(header_filter.encode()),
                         normalized(" ".join(args).encode()),
                         normalized(pre.stdout)):
                h.update(hashlib.sha256(part).digest())
            key = os.path.join(store, h.hexdigest())
            if os.path.exists(key):
                return source, True, ""
        run = subprocess.run(["clang-tidy", "-quiet", "-p", build,
                              "-header-filter=" + header_filter, source],
                             capture_output=True, text=True)
        findings = "\n".join(
            line for line in (run.stdout + run.stderr).splitlines()
            if not re.match(r"^\d+ warnings? (generated|treated as errors?)", line)
            and not line.startswith(("Suppressed ", "Use -header-filter=")))
        clean = run.returncode == 0 and not re.search(r": (warning|error): ", findings)
        if clean and key:
            with open(key + ".tmp%d" % os.getpid(), "w") as f:
                f.write(os.path.relpath(source, root) + "\n")
            os.replace(key + ".tmp%d" % os.getpid(), key)
        if clean:
            return source, False, ""
        return source, False, findings or "%s: clang-tidy ended with status %d" % (
            source, run.returncode)

    cached = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, hit, findings in pool.map(lint, entries):
            cached += hit
            if findings:
                failed += 1
                print(findings)
    print("clang-tidy: %d files, %d unchanged since a clean run, %d with findings"
          % (len(entries), cached, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
