# Sourced by the script tests: a throwaway folder ($work) removed on exit,
# and a count of failed checks that the test exits with.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    printf 'FAIL %s\n' "$1"
    failures=$((failures + 1))
}
