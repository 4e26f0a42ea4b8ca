# Shared by the file checkers: check LABEL EXPECTED ACTUAL counts and prints one
# result line; the caller prints "$passed passed, $failed failed" at the end.
passed=0
failed=0
check() {  # label expected actual
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
    echo "ok    $1"
  else
    failed=$((failed + 1))
    echo "FAIL  $1"
    echo "      expected: $(printf '%s' "$2" | tr '\n' ' ')"
    echo "      found:    $(printf '%s' "$3" | tr '\n' ' ')"
  fi
}
