#pragma once
// TEntidadHistoriaClinica: the dated entries of a patient's clinical history (table HClinica),
// each written by a provider (0 for none), of a type (1 annotation, 0 prescription; other
// modules add types through decorators) and holding a rich-text body. An entry is identified
// by patient, date-time, provider and type together.
//
// Entries live under a patient: opened without a parent, the entity follows the main patient
// instance of its broker. "Prestador" is a valid parent only for its cascades: deleting a
// provider clears it from its entries, renumbering one carries the new D.N.I. into them.
//
// INombreTipoHC: an entity decorator of "HistoriaClinica" that adds entry types offers this
// interface beside IDecorator; the entity asks it for the names of its types.

#include "framework/decor/UEDecorableEntity.h"

#include <QDate>
#include <QObject>
#include <QString>

class INombreTipoHC {
public:
    virtual ~INombreTipoHC() = default;
    // The name of the type, or an empty text when the code is not one of this decorator's.
    virtual QString NombreTipo(int Tipo) = 0;
};

#define INombreTipoHC_iid "org.quelvix.charts.INombreTipoHC/{B54B799A-F6C4-48B9-BEF4-A9C7E99C87F7}"
Q_DECLARE_INTERFACE(INombreTipoHC, INombreTipoHC_iid)

namespace qx::hclinica {

// The patient's age on the day of an entry: whole years ("1 Año", "2 Años"), then " y " and the
// months left over ("1 Mes", "2 Meses"); under a month, the days ("1 Día", "5 Días"). Empty
// for an entry on or before the birth date, or an invalid date.
QString AgeOnDate(const QDate& birth, const QDate& entry);

}  // namespace qx::hclinica

class TEntidadHistoriaClinica : public TDecorableDataEntity {
    QX_ENTITY_CLASS(TEntidadHistoriaClinica, TDecorableDataEntity)

public:
    static QString Clase() { return QStringLiteral("HistoriaClinica"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Historia Clínica") : QStringLiteral("Historia Clínica");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 1; }
    static int ValidParentCount() { return 2; }
    static QString ValidParent(int i)
    {
        if (i == 0) return QStringLiteral("Paciente");
        if (i == 1) return QStringLiteral("Prestador");
        return QString();
    }

    // The name of an entry type: the first decorator that names it, else "Anotación" for 1
    // and "Receta" for any other code.
    virtual QString NombreDeTipo(int Tipo);

    int SortGroupsCount() override { return 2; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    using TDecorableDataEntity::LookupData;
    void LookupData(int Index, qx::Field*& KeyField, qx::Field*& ShownField, QString& LookupClass,
                    QString& LookupKeyName, QString& LookupShownName) override;
    bool ValidFilterParent(const EntityClass* Clazz) override;
    void Open() override;
    void SetFilterParent(TRelatedDataEntity* Parent) override;
    void Validate() override;
    // Only a patient's update is refused while entries remain; a provider's goes through to
    // the cascades that clear or carry its D.N.I.
    void BeforeParentUpdateRecord(qx::DataSet& DataSet, qx::UpdateKind UpdateKind, qx::UpdateAction& UpdateAction) override;

    // Dataset handlers.
    void QueryAfterInsert(qx::DataSet& DataSet) override;
    void QueryBeforePost(qx::DataSet& DataSet) override;
    void QueryFECHAValidate(qx::Field& Sender);
    void QueryCalcFields(qx::DataSet& DataSet) override;

    // The update statements Validate sets.
    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;

protected:
    void initialize() override;

private:
    // The dataset of the parent row (the patient's), or nullptr without one.
    qx::DataSet* masterDataSet() const;
    void setProvider(qx::Field& Medico, const qx::Variant& Value);
};
