# The shell tests' counter, sourced: check WHAT COMMAND... runs COMMAND and counts it as
# passed or failed; finish prints "N passed, N failed" and fails when any check did.
passed=0
failed=0

check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok   $what"
  else
    failed=$((failed + 1))
    echo "FAIL $what"
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  test "$failed" -eq 0
}
