#!/usr/bin/env bash
# Starts Quelvix from the build folder.
set -euo pipefail
build=$1
if [ ! -x "$build/bin/Quelvix" ]; then
  echo "Quelvix todavía no se construye en esta versión: no hay programa que iniciar." >&2
  exit 1
fi
exec "$build/bin/Quelvix" "${@:2}"
