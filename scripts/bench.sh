#!/usr/bin/env bash
# Runs every benchmark program of the build, one after the other.
set -euo pipefail
build=$1
shopt -s nullglob
benches=("$build"/bench/*)
if [ ${#benches[@]} -eq 0 ]; then
  echo "No hay benchmarks construidos."
  exit 0
fi
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/testtmp"
export QX_TEST_TMP="$(cd "$build/testtmp" && pwd)"  # absolute: a test server runs from its own folder
for b in "${benches[@]}"; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
