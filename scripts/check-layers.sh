#!/usr/bin/env bash
# Fails when an include runs against the direction of the layers:
#   - a file under lib/ includes a kestu package (any top-level folder but lib/ and tests/);
#   - a data package (gpu, docker, utils, sources, cmd/kestu/backend) or the exporter includes a
#     screen layer (lib/term, lib/style, lib/progress, lib/chart, cmd/kestu/tui, cmd/kestu/tchart);
#   - the fleet view (cmd/kestu-fleet) reaches a host's data or kestu's screen: it reads the
#     query server only, never sources, gpu, docker, utils, lib/exec, lib/procfs or cmd/kestu.
# Folders that do not exist yet are skipped, so the check holds as the tree grows.
set -euo pipefail

root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
cd "$root"

# "file:line:path" for every #include of a path in the given folders' C++ files.
includes() {
  local dirs=()
  for d in "$@"; do [ -d "$d" ] && dirs+=("$d"); done
  [ ${#dirs[@]} -eq 0 ] && return 0
  grep -rnE --include='*.cpp' --include='*.h' --include='*.cc' --include='*.hpp' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' "${dirs[@]}" |
    sed -E 's/^([^:]+:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]+)[">].*/\1:\2/'
}

failed=0
report() {
  echo "check-layers: $1" >&2
  failed=1
}

# Top-level folders of the tree that a layer of lib/ must not reach into.
packages=()
for d in */; do
  d=${d%/}
  case "$d" in lib | tests | build) ;; *) packages+=("$d") ;; esac
done

while IFS=: read -r file line path; do
  top=${path%%/*}
  for p in "${packages[@]}"; do
    [ "$path" != "$top" ] && [ "$top" = "$p" ] &&
      report "$file:$line includes \"$path\": lib/ knows no kestu package"
  done
done < <(includes lib)

screen='^(lib/(term|style|progress|chart)|cmd/kestu/(tui|tchart))/'
while IFS=: read -r file line path; do
  [[ "$path" =~ $screen ]] &&
    report "$file:$line includes \"$path\": a data package knows no screen layer"
done < <(includes gpu docker utils sources cmd/kestu/backend cmd/kestu-exporter)

host='^(sources|gpu|docker|utils|lib/exec|lib/procfs|cmd/kestu|cmd/kestu-exporter)/'
while IFS=: read -r file line path; do
  [[ "$path" =~ $host ]] &&
    report "$file:$line includes \"$path\": the fleet view reads no host and no other program"
done < <(includes cmd/kestu-fleet)

exit $failed
