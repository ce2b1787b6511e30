#!/usr/bin/env bash
# The built program end to end, as a user would meet it: a fresh embedded database, the valid
# fixture module's "Alfas" window opened from the main menu, a row typed in and accepted, the
# program closed; the next start finds the row in the window's grid.
#
#   EndToEnd.sh <Quelvix> <modvalido.qx> <modguion.qx>
set -u
program=$1 valido=$2 guion=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/quelvix-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/modules" "$work/settings" "$work/datos"
cp "$valido" "$guion" "$work/modules/"
export QX_USER_FOLDER="$work/datos/usuario" QX_USERS_FOLDER="$work/datos"
export ASAN_OPTIONS=detect_leaks=0

# Runs the program with a script for the playing module; fails unless it ends normally and
# the output has every expected line.
run() {
    local script=$1; shift
    local out status
    out=$(QX_GUION="$script" timeout -k 5 120 "$program" --headless --database "$work/e2e.fdb" \
        --settings "$work/settings" --modules "$work/modules" --create-database --create-tables 2>&1)
    status=$?
    if [ "$status" -ne 0 ]; then
        printf 'Quelvix terminó con %s con el guion %s:\n%s\n' "$status" "$script" "$out" >&2
        return 1
    fi
    for expected in "$@"; do
        if ! grep -qF -- "$expected" <<<"$out"; then
            printf 'Falta "%s" con el guion %s:\n%s\n' "$expected" "$script" "$out" >&2
            return 1
        fi
    done
}

run "insertar:&Alfas:CODIGO=4711" "guion: ventana abierta" "guion: fila insertada: 4711" "guion: fin correcto" || exit 1
[ -f "$work/e2e.fdb" ] || { echo "no se creó la base de datos" >&2; exit 1; }
run "buscar:&Alfas:CODIGO=4711" "guion: fila encontrada: 4711" "guion: fin correcto" || exit 1
# A row that was never typed is not found: the check above can fail.
if run "buscar:&Alfas:CODIGO=4712" "guion: fila encontrada: 4712" 2>/dev/null; then
    echo "una fila que nadie agregó aparece en la grilla" >&2
    exit 1
fi
echo "e2e: correcto"
