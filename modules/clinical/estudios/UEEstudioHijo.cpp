/*
 * Narrows the catalogue to the rows whose padre is the current parent row and guards which parents
 * may receive them. An insert first passes QueryBeforeInsert, which aborts it unless the parent's
 * tipo equals TipoPadre(), and a new row then starts with tipo 0. Deleting a parent runs the
 * statement registered in Validate, which removes the rows under it.
 */
#include "modules/clinical/estudios/UEEstudioHijo.h"

#include "framework/core/Udialogo.h"

#include "platform/core/Exceptions.h"

using namespace qx;

QX_DEFINE_ENTITY_CLASS(TEntidadEstudioHijo)

void TEntidadEstudioHijo::initialize()
{
    TEntidadEstudio::initialize();
    // Set after the base's initialize so that this statement replaces whatever the base put there;
    // :numero ties the rows to the parent.
    Query->SQL() = {QStringLiteral("SELECT numero,nombre,tipo,padre,notas,imprimir FROM Estudio"),
                    QStringLiteral("WHERE padre=:numero")};
    Field& nombrePadre = Query->CreateField(QStringLiteral("NombrePadre"), FieldType::String, 80, FieldKind::Lookup);
    nombrePadre.SetKeyFields(QStringLiteral("padre"));
    nombrePadre.SetLookupKeyFields(QStringLiteral("numero"));
    nombrePadre.SetLookupResultField(QStringLiteral("nombre"));
    Query->BeforeInsert = [this](DataSet& ds) { QueryBeforeInsert(ds); };
}

bool TEntidadEstudioHijo::ValidFilterParent(const EntityClass* Clazz)
{
    return Clazz && Clazz->Clase() == QLatin1String("Estudio");
}

void TEntidadEstudioHijo::LookupData(int Index, Field*& KeyField, Field*& ShownField, QString& LookupClass,
                                     QString& LookupKeyName, QString& LookupShownName)
{
    TEntidadEstudio::LookupData(Index, KeyField, ShownField, LookupClass, LookupKeyName, LookupShownName);
    // Only lookup 0 is redirected, to the parent's name; for another index the base's answer
    // stands.
    if (Index != 0) return;
    KeyField = &Query->FieldByName(QStringLiteral("padre"));
    ShownField = &Query->FieldByName(QStringLiteral("NombrePadre"));
    LookupClass = QStringLiteral("Estudio");
    LookupKeyName = QStringLiteral("numero");
    LookupShownName = QStringLiteral("nombre");
}

void TEntidadEstudioHijo::Validate()
{
    TEntidadEstudio::Validate();
    // Deleting study 10 deletes the rows whose padre is 10.
    AddPrePosABM(QStringLiteral("Estudio"),
                 QStringList{QStringLiteral("DELETE FROM Estudio WHERE"), QStringLiteral(" padre = :Old_numero")},
                 UpdateKind::Delete, true);
}

void TEntidadEstudioHijo::QueryBeforeInsert(DataSet&)
{
    qx::DataSet* master = Query->GetDataSource() ? Query->GetDataSource()->GetDataSet() : nullptr;
    Field* tipo = master ? master->FindField(QStringLiteral("tipo")) : nullptr;
    // TipoPadre() is virtual, so the derived class changes the required kind without repeating
    // this check. A missing parent or a null tipo is refused too, and Abort stops the insert.
    if (tipo && tipo->AsInteger() == TipoPadre() && !tipo->IsNull()) return;
    ShowMessage(QStringLiteral("Para poder agregar elementos hijos a un estudio, éste debe tener resultados  múltiples"));
    throw Abort();
}

void TEntidadEstudioHijo::QueryAfterInsert(DataSet& DataSet)
{
    TEntidadEstudio::QueryAfterInsert(DataSet);
    DataSet.FieldByName(QStringLiteral("tipo")).SetAsInteger(0);
}

void TEntidadEstudioHijo::QueryBeforeDelete(DataSet& DataSet)
{
    // The next level has to hear of the delete for its cascade to run, even when no window
    // asked for it yet.
    Hijos();
    TEntidadEstudio::QueryBeforeDelete(DataSet);
}

void TEntidadEstudioHijo::BeforeParentUpdateRecord(DataSet& DataSet, UpdateKind UpdateKind, UpdateAction& UpdateAction)
{
    if (UpdateKind == UpdateKind::Delete) return;
    TEntidadEstudio::BeforeParentUpdateRecord(DataSet, UpdateKind, UpdateAction);
}
