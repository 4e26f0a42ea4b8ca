#!/usr/bin/env bash
# Fails unless the plug-in file exports exactly one symbol, the function
# GetActorInfo, under that undecorated name.
#   check_exports.sh PATH/Pinwright.so
set -euo pipefail
file=${1:?usage: check_exports.sh PLUGIN_FILE}
[ -f "$file" ] || { echo "check_exports: no file $file" >&2; exit 1; }

exports=$(nm -D --defined-only "$file" | awk '{print $2, $3}')
echo "exports of $file:"
echo "$exports" | sed 's/^/  /'
if [ "$exports" != "T GetActorInfo" ]; then
  echo "check_exports: expected only 'T GetActorInfo'" >&2
  exit 1
fi
