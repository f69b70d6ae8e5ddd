#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every source file of the program and its
# layers in a configured build, several files at once. Test, benchmark and fuzz sources are
# left out: they are not shipped, and they would double the time. Fails on any finding. The
# build's -Werror is lifted: compiler warnings are the compiler's to report.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build dir with compile_commands.json>" >&2
  exit 2
fi
build=$1
root="$(cd "$(dirname "$0")/.." && pwd)"
tidy=run-clang-tidy-19
command -v "$tidy" >/dev/null || { echo "check-tidy: $tidy not found" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || { echo "check-tidy: no $build/compile_commands.json" >&2; exit 2; }

# Sources under the tree, but not tests, benchmarks, fuzz targets or the test fixtures.
files="^$root/(lib|cmd|gpu|docker|utils|sources|tools)/(.*/)?[^/]+\.cpp$"
exclude='(_test|_bench|_fuzz)\.cpp$'
mapfile -t sources < <(python3 -c '
import json, re, sys
files, exclude = re.compile(sys.argv[2]), re.compile(sys.argv[3])
for e in json.load(open(sys.argv[1] + "/compile_commands.json")):
    f = e["file"]
    if files.search(f) and not exclude.search(f):
        print(f)
' "$build" "$files" "$exclude" | sort -u)

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! "$tidy" -p "$build" -extra-arg=-Wno-error -j "${JOBS:-$(nproc)}" -quiet -use-color=false \
  "${sources[@]}" >"$log" 2>&1 ||
  grep -qE '(warning|error): ' "$log"; then
  grep -E '^/.*(warning|error): ' "$log" | sort -u >&2 || cat "$log" >&2
  echo "check-tidy: findings above (fix them, or say in .clang-tidy why a check is off)" >&2
  exit 1
fi
