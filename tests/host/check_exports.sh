#!/usr/bin/env bash
# Fails unless the plug-in file exports exactly one symbol, the function
# GetActorInfo, under that undecorated name, and needs no library beyond the
# C and C++ runtimes.
#   check_exports.sh PATH/Pinwright.so [sanitized]
# A sanitized build may also need the sanitizer runtimes.
set -euo pipefail
file=${1:?usage: check_exports.sh PLUGIN_FILE [sanitized]}
sanitized=${2:-}
[ -f "$file" ] || { echo "check_exports: no file $file" >&2; exit 1; }

exports=$(nm -D --defined-only "$file" | awk '{print $2, $3}')
echo "exports of $file:"
echo "$exports" | sed 's/^/  /'
if [ "$exports" != "T GetActorInfo" ]; then
  echo "check_exports: expected only 'T GetActorInfo'" >&2
  exit 1
fi

needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "needs:"
echo "$needed" | sed 's/^/  /'
for lib in $needed; do
  case "$lib" in
    libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|ld-linux*) ;;
    libasan.so.*|libubsan.so.*) [ "$sanitized" = sanitized ] || {
        echo "check_exports: needs $lib, but this is not a sanitized build" >&2; exit 1; } ;;
    *) echo "check_exports: needs $lib, which is not the standard runtime" >&2; exit 1 ;;
  esac
done
