#!/usr/bin/env bash
# Starts Quelvix from the build folder; further arguments go to the program.
set -euo pipefail
build=$1
exec "$build/bin/Quelvix" "${@:2}"
