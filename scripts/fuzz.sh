#!/usr/bin/env bash
# Builds the libFuzzer targets with the fuzz preset (clang) and runs each for FUZZ_SECONDS
# (60 by default), keeping its corpus in build/fuzz/corpus/<target>. A crash stops the run
# and leaves the input beside the corpus.
#   One target by hand:  cmake --preset fuzz && cmake --build --preset fuzz --target filter_fuzz
#                        build/fuzz/fuzz/filter_fuzz -max_total_time=60 build/fuzz/corpus/filter_fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
targets=(filter_fuzz report_definition_fuzz rtf_fuzz edit_mask_fuzz cuit_fuzz chart_blob_fuzz)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"
export QT_QPA_PLATFORM=offscreen
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  # The stored report definitions the tests use start their corpus.
  [ "$t" = report_definition_fuzz ] && cp -n platform/report/tests/informes/*.json "$corpus"/ 2>/dev/null || true
  echo "== $t (${seconds} s)"
  (cd build/fuzz && "./fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="corpus/$t-" "corpus/$t" 2>&1 | tail -3)
done
