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
export QX_TEST_TMP="$build/testtmp"
mkdir -p "$QX_TEST_TMP"
for b in "${benches[@]}"; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
