#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format 14 makes of it under the
# project's .clang-format. Prints the files that need `clang-format -i`.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
format=clang-format-14
command -v "$format" >/dev/null || { echo "check-format: $format not found" >&2; exit 2; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cc' '*.hpp')
[ ${#files[@]} -eq 0 ] && exit 0
bad=()
while IFS= read -r -d '' f; do
  bad+=("$f")
done < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 16 -P "${JOBS:-$(nproc)}" sh -c '
    for f; do "$0" --dry-run -Werror "$f" >/dev/null 2>&1 || printf "%s\0" "$f"; done
  ' "$format")
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: not formatted with $format (run $format -i on them):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
