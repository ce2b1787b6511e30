#!/usr/bin/env bash
# The built program end to end, as a user would meet it: a fresh embedded database, the valid
# fixture module's "Alfas" window opened from the main menu, a row typed in and accepted, the
# program closed; the next start finds the row in the window's grid. Then the same with the
# practice's own modules: a patient typed into the "Pacientes" window, first with the patients
# and providers modules alone, then with every module built beside the program, and an invoice
# typed into the "Facturas" window; a dental errand with the dental modules; and every window of
# the main menu looked at with the default and a larger font, no text cut.
#
#   EndToEnd.sh <Quelvix> <modvalido.qx> <modguion.qx>
set -u
program=$1 valido=$2 guion=$3
bin=$(dirname "$program")

work=$(mktemp -d "${TMPDIR:-/tmp}/quelvix-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0

# A fresh installation: settings, data folders, a database name and a modules folder.
fresh() {
    rm -rf "$work/inst"
    mkdir -p "$work/inst/modules" "$work/inst/settings" "$work/inst/datos"
    cp "$@" "$work/inst/modules/"
    export QX_USER_FOLDER="$work/inst/datos/usuario" QX_USERS_FOLDER="$work/inst/datos"
}

# Runs the program with a script for the playing module; fails unless it ends normally and
# the output has every expected line.
run() {
    local script=$1; shift
    local out status
    out=$(QX_GUION="$script" timeout -k 5 120 "$program" --headless --database "$work/inst/e2e.fdb" \
        --settings "$work/inst/settings" --modules "$work/inst/modules" --create-database --create-tables 2>&1)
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

fresh "$valido" "$guion"
run "insertar:&Alfas:CODIGO=4711" "guion: ventana abierta" "guion: fila insertada: 4711" "guion: fin correcto" || exit 1
[ -f "$work/inst/e2e.fdb" ] || { echo "no se creó la base de datos" >&2; exit 1; }
run "buscar:&Alfas:CODIGO=4711" "guion: fila encontrada: 4711" "guion: fin correcto" || exit 1
# A row that was never typed is not found: the check above can fail.
if run "buscar:&Alfas:CODIGO=4712" "guion: fila encontrada: 4712" 2>/dev/null; then
    echo "una fila que nadie agregó aparece en la grilla" >&2
    exit 1
fi

fresh "$bin/pacientes.qx" "$bin/prestadores.qx" "$guion"
run "insertar:&Pacientes:DNI=20111222:20.111.222" "guion: menú: &Pacientes, Presta&dores, &Sistema" \
    "guion: fila insertada: 20.111.222" "guion: fin correcto" || exit 1
run "buscar:&Pacientes:DNI=20111222:20.111.222" "guion: fila encontrada: 20.111.222" "guion: fin correcto" || exit 1

# The dental modules beside the patients', providers', insurers' and clinical histories': a
# filling catalogued, planned on a new odontogram, performed in the services window and drawn
# done on the chart; the colour page goes while the program still runs.
fresh "$bin/pacientes.qx" "$bin/prestadores.qx" "$bin/insurers.qx" "$bin/charts.qx" "$bin/odontogramas.qx" \
    "$bin/prestaciones.qx" "$bin/dentalreps.qx" "$guion"
run "odontograma:20111225" "guion: prestación catalogada: Obturación" \
    "guion: pregunta: ¿Desea aplicar los cambios a los registros de prestaciones? Sí" \
    "guion: prestación planificada: Obturación" "guion: pregunta: ¿Aplicar los cambios al odontograma? Sí" \
    "guion: obturación realizada en los colores de realizada" "guion: fin correcto" \
    "guion: página de colores liberada con el programa en marcha" || exit 1

# Every module built beside the program at once, as `make run` loads them. No module may open
# a query over a table that is made only later in the first start.
fresh "$bin"/*.qx "$guion"
run "insertar:&Pacientes:DNI=20111223:20.111.223" "Presta&dores, &Facturas, &Turnos, &Recibos, &Representaciones O., &Sistema" \
    "guion: fila insertada: 20.111.223" "guion: fin correcto" || exit 1
if grep -rq "Table unknown" "$QX_USER_FOLDER" 2>/dev/null; then
    echo "el primer inicio con todos los módulos registró \"Table unknown\":" >&2
    cat "$QX_USER_FOLDER"/* >&2
    exit 1
fi
run "buscar:&Pacientes:DNI=20111223:20.111.223" "guion: fila encontrada: 20.111.223" "guion: fin correcto" || exit 1
# An invoice typed with its date: posting it opens its items in continuous entry, which the
# playing user cancels before leaving; the next start lists it.
run "insertar:&Facturas:fecha=01/02/2025" "guion: ventana abierta: Facturas" "guion: fila insertada: 01/02/2025" \
    "guion: edición cancelada: Artículos Factura" "guion: fin correcto" || exit 1
run "buscar:&Facturas:fecha=01/02/2025" "guion: fila encontrada: 01/02/2025" "guion: fin correcto" || exit 1
# Every window of the main menu at the default font and at one and a half times it: no label,
# option or value is cut, and a picture of each is kept for a look.
for scale in 1 1.5; do
    mkdir -p "$work/ventanas-$scale"
    run "ventanas:$work/ventanas-$scale:$scale" "ventana: Pacientes" "ventana: Turnos" "textos cortados: 0" \
        "guion: fin correcto" || exit 1
done
echo "e2e: correcto"
