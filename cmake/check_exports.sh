#!/bin/sh
# Compares the defined dynamic symbols of a shared library with its list of
# exported names; any name missing or extra fails.
set -eu
lib="$1"
expected="$2"
actual="$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sort)"
wanted="$(grep -v '^$' "$expected" | sort)"
if [ "$actual" != "$wanted" ]; then
  echo "exports of $lib differ from $expected:"
  printf '%s\n' "$actual" > /tmp/exports.$$.actual
  printf '%s\n' "$wanted" | diff - /tmp/exports.$$.actual || true
  rm -f /tmp/exports.$$.actual
  exit 1
fi
echo "$(printf '%s\n' "$actual" | wc -l) exports as listed"
