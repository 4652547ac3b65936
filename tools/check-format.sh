#!/usr/bin/env bash
# Checks that every C++ source of the tree follows .clang-format:
#   tools/check-format.sh [clang-format]
# The sources are the files git knows (tracked or new, not ignored) or, outside a git
# checkout, every .cpp and .h below the top directory except build/. Finding no source at all
# is a failure: a check of nothing would pass whatever the tree holds.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${1:-clang-format}

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  listed=$(git ls-files -co --exclude-standard -- '*.cpp' '*.h')
else
  listed=$(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print)
fi

sources=()
while IFS= read -r file; do
  [ -f "$file" ] && sources+=("$file")  # a file deleted but not yet staged is not checked
done <<<"$listed"

if [ "${#sources[@]}" -eq 0 ]; then
  echo "check-format: no C++ sources found in $(pwd)" >&2
  exit 1
fi
"$clang_format" --dry-run -Werror "${sources[@]}"
echo "check-format: ${#sources[@]} files follow .clang-format"
