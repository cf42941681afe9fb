#!/usr/bin/env python3
"""Compiles every header and every source of the checkout on its own.

A unity build compiles several sources as one, so a source that forgets an include, or a header
that leans on what its includer happened to include before it, goes unnoticed there. This check
gives each file a translation unit of its own (a header: a unit that only includes it) and runs
the compiler with -fsyntax-only, using the include paths and definitions of a configured build
(its compile_commands.json). It prints each failure with the compiler's messages and answers 1
when there was any.

Each source the build compiles is checked with the build's own command line for it (its target's
include paths and definitions; in a unity build, the command of the batch that holds it); other
files get the flags of all the build's commands together. The non-unity build (-DZV_UNITY=OFF) is
the full check of the sources: it compiles each one alone with its own flags, generates code (some
warnings come only from the optimiser) and links every program. This script adds the headers, and
the sources that build leaves out (the fuzz targets), quickly.

With --cache, each source is compiled to a throw-away unoptimised object through ccache instead of
a syntax check, and the sources the build itself compiled alone (outside a batch, or first in one)
are left out: the test command runs it that way, so a source that compiles only inside its unity
batch fails the run, and unchanged sources cost a cache lookup.

    tools/check-self-contained.py [BUILD_DIR] [-j N] [--headers | --sources] [--cache] [FILE...]
"""

import argparse
import concurrent.futures
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def flags_of(args, seen):
    """The include paths, definitions, language and warning options of one command line."""
    # The compiler launcher (ccache) is not needed for a syntax check.
    while args and os.path.basename(args[0]) == "ccache":
        args = args[1:]
    flags = []
    i = 1
    while i < len(args):
        arg = args[i]
        if arg in ("-isystem", "-I", "-D", "-include") and i + 1 < len(args):
            pair = (arg, args[i + 1])
            i += 2
        elif arg.startswith(("-I", "-D", "-std=", "-W", "-f")) and not arg.startswith("-fsanitize"):
            pair = (arg,)
            i += 1
        else:
            i += 1
            continue
        if pair not in seen:
            seen.add(pair)
            flags.extend(pair)
    return args[0], flags


def build_flags(build_dir):
    """The compiler, the flags of all the build's commands together, and each source's own flags
    (path inside the checkout -> flags) where the build compiles it alone."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        commands = json.load(f)
    compiler, flags, seen, own, alone = None, [], set(), {}, set()
    for entry in commands:
        args = entry.get("arguments") or shlex.split(entry["command"])
        first, entry_flags = flags_of(args, seen)
        compiler = compiler or first
        flags.extend(entry_flags)
        source = os.path.relpath(os.path.join(entry.get("directory", ""), entry["file"]), ROOT)
        if source.endswith(".cpp") and not source.startswith(".."):
            own[source] = flags_of(args, set())[1]
            alone.add(source)
        else:
            # A unity batch's sources are compiled with the batch's own command line; the first of
            # them is compiled as if alone, since nothing comes before it.
            members = unity_members(os.path.join(entry.get("directory", ""), entry["file"]))
            for member in members:
                own[member] = flags_of(args, set())[1]
            alone.update(members[:1])
    # Outside a unity batch every source gets a file-local namespace of its own.
    for source_flags in [flags, *own.values()]:
        if not any(f.startswith("-DZV_UNITY_ID") for f in source_flags):
            source_flags.append("-DZV_UNITY_ID=zv_file_local")
    return compiler, flags, own, alone


def unity_members(path):
    """The checkout's sources a generated unity batch includes (none for any other file)."""
    if "/Unity/unity_" not in path:
        return []
    members = []
    with open(path) as f:
        for line in f:
            if line.startswith('#include "') and line.rstrip().endswith('.cpp"'):
                source = os.path.relpath(line.strip()[len('#include "'):-1], ROOT)
                if not source.startswith(".."):
                    members.append(source)
    return members


def tracked_files():
    out = subprocess.run(["git", "-C", ROOT, "ls-files", "*.h", "*.cpp"], check=True, capture_output=True, text=True)
    return [line for line in out.stdout.splitlines() if line]


def check(compiler, flags, path, objects_dir=None):
    full = os.path.join(ROOT, path)
    if path.endswith(".h"):
        unit, source = '#include "%s"\n' % full, ["-x", "c++", "-"]
    else:
        unit, source = None, [full]
    if objects_dir and unit is None:
        # An unoptimised object through ccache: the first check of a source costs about what a syntax
        # check does, and the next run of an unchanged source (and its headers) is a cache hit.
        launcher = [shutil.which("ccache")] if shutil.which("ccache") else []
        target = os.path.join(objects_dir, path.replace("/", "_") + ".o")
        command = [*launcher, compiler, *flags, "-O0", "-g0", "-c", *source, "-o", target]
    else:
        command = [compiler, *flags, "-fsyntax-only", *source]
    result = subprocess.run(command, input=unit, capture_output=True, text=True)
    return path, result.returncode, result.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("-j", type=int, default=2, help="parallel compiler runs (default 2)")
    kind = parser.add_mutually_exclusive_group()
    kind.add_argument("--headers", action="store_true", help="only the tracked .h files")
    kind.add_argument("--sources", action="store_true", help="only the tracked .cpp files")
    parser.add_argument("--cache", action="store_true",
                        help="compile sources to throw-away objects through ccache instead of a syntax check, "
                        "so that unchanged sources cost nothing on the next run")
    parser.add_argument("files", nargs="*", help="paths inside the checkout (default: every tracked .h and .cpp)")
    options = parser.parse_intermixed_args()
    compiler, flags, own, alone = build_flags(options.build_dir)
    files = options.files or tracked_files()
    if options.headers:
        files = [f for f in files if f.endswith(".h")]
    elif options.sources:
        files = [f for f in files if f.endswith(".cpp")]
    if options.cache:
        # What the build already compiled on its own needs no second compile.
        files = [f for f in files if f not in alone]
    failures = 0
    with tempfile.TemporaryDirectory() as objects_dir, \
            concurrent.futures.ThreadPoolExecutor(max_workers=options.j) as pool:
        objects = objects_dir if options.cache else None
        for path, code, messages in pool.map(lambda p: check(compiler, own.get(p, flags), p, objects), files):
            if code != 0:
                failures += 1
                print("FAILED %s\n%s" % (path, messages), flush=True)
    with_own = sum(1 for f in files if f in own)
    summary = "%d of %d files compile on their own" % (len(files) - failures, len(files))
    if with_own:
        summary += " (%d checked with their build's own command line)" % with_own
    print(summary)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
