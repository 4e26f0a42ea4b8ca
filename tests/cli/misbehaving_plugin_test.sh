#!/usr/bin/env bash
# The host runtime's judgement of a plug-in, in the program as a user runs
# it: a plug-in file that wraps the real one misbehaves on request; each
# misbehaviour is said once, as a host fault, and ends the run with 10.
#   misbehaving_plugin_test.sh PINWRIGHT MISBEHAVING_PLUGIN
set -uo pipefail
pw=$(realpath "$1")
wrapper=$(realpath "$2")
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

# misbehaviour | exit status | what pinwright says (an extended regular expression)
rows=(
  "|0|^firmware "
  "null-definition|10|^pinwright: host fault: definition text is null$"
  "junk-definition|10|^pinwright: host fault: definition text does not end with CR$"
  "null-display-name|10|^pinwright: host fault: GetActorInfo left no display name$"
  "output-9999|10|^pinwright: host fault: SetOutputValue: the actor has no output 9999$"
  "output-minus-1|10|^pinwright: host fault: SetOutputValue: the actor has no output -1$"
)
for row in "${rows[@]}"; do
  IFS='|' read -r what status pattern <<<"$row"
  label="a plug-in that misbehaves: ${what:-not at all}"
  expect "$label" "$status" "$pattern" -- \
    env PINWRIGHT_MISBEHAVIOUR="$what" "$pw" info --port sim:uno --plugin "$wrapper" \
    --timeout "$board_timeout"
  # Said once, however often the plug-in does it (the bad outputs are set
  # three times over).
  said=$(grep -c -E -- "$pattern" <<<"$last_out")
  [ "$status" -eq 0 ] || [ "$said" -eq 1 ] ||
    fail "$label: said $said times:"$'\n'"$last_out"
done

[ "$failures" -eq 0 ] || exit 1
echo "all misbehaving plug-in checks passed"
