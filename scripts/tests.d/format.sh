#!/usr/bin/env bash
# Every C and C++ file of the tree is laid out as the committed .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v clang-format >/dev/null || { echo "format: clang-format not installed, skipped"; exit 0; }
bad=0
while IFS= read -r f; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "format: $f differs from .clang-format (run clang-format -i $f)"
    bad=1
  fi
done < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
[ "$bad" -eq 0 ] && echo "format: every file is formatted"
exit "$bad"
