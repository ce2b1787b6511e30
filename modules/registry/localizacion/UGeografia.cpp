/*
 * Holds what the department and locality entities share: the definition of their number and name
 * fields, the starting data and the quoting of text for SQL scripts. The two lists are tied
 * together by position, because departments get their numbers in list order while localities name
 * their department by number. The entities' getCreateSQL methods walk the lists and pass each name
 * through SqlString.
 */
#include "modules/registry/localizacion/UGeografia.h"

#include <QStringBuilder>

namespace localizacion {

// Called from both entities' initialize once the SQL is set; the field names must match the
// columns numero and nombre that both queries select.
void AddNumeroNombre(qx::Query& Query)
{
    qx::Field& numero = Query.CreateField(QStringLiteral("numero"), qx::FieldType::Integer);
    numero.SetRequired(true);
    // The number is drawn from a sequence and not typed by the user, so it stays required but out
    // of sight.
    numero.SetVisible(false);
    numero.SetDisplayLabel(QStringLiteral("Número"));
    // The size equals the VARCHAR(90) of nombre in both tables; change the three together, or
    // names could be cut or refused. The display width set below only affects how wide the column
    // is shown.
    qx::Field& nombre = Query.CreateField(QStringLiteral("nombre"), qx::FieldType::String, 90);
    nombre.SetRequired(true);
    nombre.SetDisplayLabel(QStringLiteral("Nombre"));
    nombre.SetDisplayWidth(50);
}

// Position is meaning here: a name's place, counted from 1, becomes its number in a new database,
// from "Capital" as 1 to "Tupungato" as 18. Adding a name in the middle would shift those after it
// and leave the groups in Localidades under the wrong departments, so a new one belongs at the
// end. The list is built on the first call and the reference stays valid afterwards.
const QStringList& Departamentos()
{
    static const QStringList nombres = {
        "Capital",  "General Alvear", "Godoy Cruz", "Guaymallén", "Junín",      "La Paz",
        "Las Heras", "Lavalle",       "Luján",      "Maipú",      "Malargüe",   "Rivadavia",
        "San Carlos", "San Martín",   "San Rafael", "Santa Rosa", "Tunuyán",    "Tupungato"};
    return nombres;
}

// Pairs a department's number with its localities, with one group for each number from 1 to 18.
// Localities are numbered straight through the groups: "Ciudad Capital" gets 1, the nineteen names
// of group 2 get 2 to 20, and "Ciudad de Godoy Cruz" gets 21. Names need not be in alphabetical
// order, since the entity offers nombre as its sort field. They may also repeat across groups, as
// "Villa Seca" does in 10 and 17, because only numero is the key.
const QList<std::pair<int, QStringList>>& Localidades()
{
    // Each group under its own department's number: the list of Junín ends at "Rodriguez Peña"
    // and La Paz's begins with "Cadetes de Chile"; Tupungato has the last group.
    static const QList<std::pair<int, QStringList>> grupos = {
        {1, {"Ciudad Capital"}},
        {2, {"Alvear Oeste", "Bowen", "Canalejas", "Carmensa", "Ciudad de General Alvear", "Cochicó", "Colonia Rusa",
             "Corral de Lorca", "El Desvio", "Gaspar Campos", "Goico", "La Escandinava", "La Marzolina", "La Mora",
             "Los Compartos", "Los Huarpes", "Media Luna", "Ovejeria", "Pampa del Tigre"}},
        {3, {"Ciudad de Godoy Cruz"}},
        {4, {"Belgrano", "Bermejo", "Buena Nueva", "Capilla del Rosario", "Ciudad de Guaymallén", "Colonia Molina",
             "Colonia Segovia", "Dorrego", "El Sauce", "Jesús Nazareno", "Kilómetro 11", "Kilómetro 8",
             "La Primavera (G)", "Las Cañas", "Los Corralitos", "Nueva Ciudad", "Pedro Molina", "Puente de Hierro",
             "Rodeo de la Cruz", "San Francisco del Monte", "San José (G)"}},
        {5, {"Colonia Los Otoyanes", "Algarrobo Grande", "Alto Verde (J)", "Ciudad de Junín", "La Colonia (J)",
             "Los Barriales", "Medrano (J)", "Mundo Nuevo (J)", "Phillips", "Rodriguez Peña"}},
        {6, {"Cadetes de Chile", "Ciudad de La Paz", "Desaguadero", "Las Horquetas", "Maquinista Levet", "Pirquita",
             "Villa Antigua"}},
        {7, {"Blanco Encalada", "Capdeville", "Ciudad de Las Heras", "El Algarrobal", "El Challao", "El Pastal",
             "El Plumerillo", "El Resguardo", "El Zapallar", "Jocolí (LH)", "La Cienaguita", "La Polvosa", "Las Cuevas",
             "Los Penitentes", "Los Tombillos", "Panqueua", "Papagayos", "Polvareda", "Puente del Inca",
             "Punta de Vacas", "Uspallata", "Villavicencio"}},
        {8, {"Arroyito", "Asunción", "Barrio La Pega", "Colonia El Cármen", "Colonia Palmera", "Costa de Araujo",
             "El Cavadito", "El Forzudo", "El Paramillo", "El Plumero", "El Retamo", "El Retiro", "El Vergel",
             "Gustavo André", "Jocolí (L)", "Jocolí Viejo", "La Capilla", "Lagunita", "Las Violetas", "San José (L)",
             "San Miguel", "Tres de Mayo", "Villa Tulumaya"}},
        {9, {"Agrelo", "Avda de los Cóndores", "Barrio Perdriel IV", "Cacheuta", "Carrodilla", "Chacras de Coria",
             "Ciudad de Luján", "Costa Flores", "El Carrizal", "El Llano", "El Salto", "La Puntilla", "Las Compuertas",
             "Las Vegas", "Mayor Drummond", "Nueva Villa Potrerillos", "Perdriel", "Potrerillos", "Ugarteche",
             "Valle del Sol", "Vallecitos", "Vistalba"}},
        {10, {"El Vivoron", "Barrancas (Mpu)", "Ciudad de Maipú", "Colonia Bombal", "Coquimbito", "Cruz de Piedra",
              "El Pedregal", "Fray Luis Beltrán", "General Gutierrez", "General Ortega", "Lunlunta", "Luzuriaga",
              "Rodeo del Medio", "Russell", "San Roque", "Villa Seca"}},
        {11, {"Butaco", "Butarevon", "Campo Las Chacras", "Cañada Colorada", "Cañada Colorada II", "Carapacho",
              "Chalahuen", "Coihueco Norte", "Coihueco Sur", "Colonia  Forestal Forrajera", "Colonia Pehuenche",
              "Estancia Las Vegas", "La Junta", "Loma Negra", "Mechenquil", "Pasarela", "Potreros de la Cordillera",
              "Puntilla de Huincan", "Reserva El Carrizalito", "Sierra Azul", "Sierra Mayan", "Agua del Toro (M)",
              "Agua Escondida", "Bardas Blancas", "Barrancas (Mal)", "Castillos de Pincheira", "Ciudad de Malargüe",
              "El Alambrado", "El Chacay", "El Manzano (M)", "El Zampal (M)", "Laguna Niña Encantada", "Las loicas",
              "Los Molles", "Los Ramblones", "Malal Ranquil", "Matancilla", "Minacar", "Paso El Pehuenche",
              "Pata Mora", "Ranquil Norte", "Valle Hermoso", "Valle Las Leñas"}},
        {12, {"Andrade", "Barrio Cooperativa Los Campamentos", "Barrio Rivadavia", "Ciudad de Rivadavia", "El Mirador",
              "La Central", "La Esperanza", "La Florida", "La Libertad", "Los Arboles (R)", "Los Campamentos",
              "Medrano (R)", "Mundo Nuevo (R)", "Reducción de Abajo", "Santa María de Oro"}},
        {13, {"Barrio El Cepillo", "Capiz", "Casas Viejas", "Chilecito", "Ciudad de San Carlos", "Eugenio Bustos",
              "La Consulta", "Pampa de la Laguna", "Pareditas", "Paso de las Carretas", "Tres Esquinas"}},
        {14, {"La Pichana", "Alto Salvador", "Alto Verde (S)", "Buen Orden", "Chapanay", "Chimbas", "Chivilcoy",
              "Ciudad de San Martín", "El Central", "El Divisadero", "El Espino", "El Ramblón", "Ingeniero Giagnoni",
              "La Colonia (S)", "Montecaseros", "Nueva California", "Palmira", "Tres Porteñas"}},
        {15, {"Agua del Toro (SR)", "Alto del Algarrobal", "Campo los italianos", "Capitán Montoya",
              "Ciudad de San Rafael", "Colonia 25 de Mayo", "Colonia Colomer", "Colonia El Usillal", "Colonia Elena",
              "Colonia Ganadera", "Colonia Gelman", "Colonia Iaccarini", "Colonia La Española", "Colonia La Llave Sur",
              "Colonia Tabanera", "Cuadro Benegas", "Cuadro Nacional", "El Nihuil", "El Sosneado", "El Tropezón",
              "Goudge", "Ingeniero Ballofet", "Jaime Prats", "La Llave", "La Llave Nueva", "La Llave Vieja",
              "La Tombina", "Las Malvinas", "Las Salinas", "Los Reyunos", "Monte Comán", "Negro Quemado",
              "Pedro Vargas", "Punta de Agua", "Rama Caída", "Real del Padre", "Resolana", "Rodolfo Iselín",
              "Salto de Las Rosas", "Soitue", "Trintica", "Valle Grande", "Villa Atuel", "Villa Atuel Norte",
              "Vuelta de Rodrigo"}},
        {16, {"Asociacion ASOR", "Barrio 12 de Octubre", "Ciudad de Santa Rosa", "Colonia Las Trincheras",
              "Comandante Salas", "El Marcado", "La Dormida", "Las Catitas", "Ñacuñán"}},
        {17, {"Campo Los Andes", "Ciudad de Tunuyán", "Colonia Las Rosas", "El Manzano (T)", "El Topón", "El Totoral",
              "La Primavera (T)", "Las Pintadas", "Los Arboles (T)", "Los Sauces", "Villa Seca", "Vista Flores"}},
        {18, {"Anchoris", "Ciudad de Tupungato", "Cordón del Plata", "El Peral", "El Zampal (T)", "El Zampalito",
              "La Arboleda", "San José (T)", "Villa Bastías", "Zapata"}},
    };
    // Callers get a reference to the one static list, so they can loop over it without copying the
    // names.
    return grupos;
}

// Turns a text into an SQL string literal, quotes included, so callers must not add their own. An
// apostrophe inside is doubled, as SQL requires: O'Higgins becomes 'O''Higgins', and an empty text
// becomes ''. It is meant for the script lines of getCreateSQL; the entities' insert and update
// statements use parameters and need no quoting.
QString SqlString(const QString& Texto)
{
    QString t = Texto;
    // Without an apostrophe, t goes on sharing its data with Texto and no copy of the characters
    // is made here.
    if (t.contains(u'\'')) t.replace(u'\'', QStringLiteral("''"));
    // The % operator only gathers references to its parts; the QString return type makes the real
    // string before the local t goes away, so the result must not be returned as auto.
    return u'\'' % t % u'\'';
}

}  // namespace localizacion
