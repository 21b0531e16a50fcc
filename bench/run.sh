#!/usr/bin/env bash
# Prints the table of benchmark figures collected by the components' bench
# targets. Each benchmark writes rows "name<TAB>value<TAB>baseline<TAB>unit" to
# build/bench/*.tsv, with the baseline measured in the same run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
files=("$root"/build/bench/*.tsv)
if ((${#files[@]} == 0)); then echo "no benchmark results"; exit 0; fi
printf '%-58s %14s %14s %8s %s\n' benchmark value baseline ratio unit
cat "${files[@]}" | while IFS=$'\t' read -r name value base unit; do
  ratio=$(awk -v v="$value" -v b="$base" 'BEGIN { if (b+0 == 0) print "-"; else printf "%.2f", v / b }')
  printf '%-58s %14s %14s %8s %s\n' "$name" "$value" "$base" "$ratio" "$unit"
done
