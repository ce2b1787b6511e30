/*
 * Three entity classes stand in for the schedules, so that tests can run the availability code
 * against plain tables. In each class initialize sets the select and its fields, and Validate sets
 * the statements that write back. The two children bind :CODIGO, a field of the schedule, and
 * accept a filter parent only when its Clase() is "Horario". Periods also carry a process-wide
 * hook, through which a test can delay or break an open.
 */
#pragma once
// Work schedules as a module could give them, for the tests only: "Horario" (table HORARIO),
// its weekly periods "PeriodoHorario" (PERIODO) and its dated exceptions "ExcepcionHorario"
// (EXCEPCION, in ascending order of start), both filter children of the schedule. Their tables
// are made by the tests.
#include "framework/views/UValidatedDataEntity.h"

#include <functional>

namespace turnos_test {

class TEntidadHorarioT : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadHorarioT, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("Horario"); }
    static bool Abstracta() { return false; }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        // HORARIO repeats the code under the name the availability cascades bind.
        Query->SQL() = {QStringLiteral("SELECT CODIGO, NOMBRE, CODIGO AS HORARIO FROM HORARIO")};
        Query->CreateField(QStringLiteral("CODIGO"), qx::FieldType::Integer);
        Query->CreateField(QStringLiteral("NOMBRE"), qx::FieldType::String, 40);
        Query->CreateField(QStringLiteral("HORARIO"), qx::FieldType::Integer);
    }
    void Validate() override
    {
        TValidatedDataEntity::Validate();
        // :Old_CODIGO is the key as it was read, so the row is found by its stored code.
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM HORARIO WHERE CODIGO = :Old_CODIGO")};
    }
};

// A child of the schedule; OnOpen, when set, runs before each open (the tests make it fail).
class TEntidadPeriodoT : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadPeriodoT, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("PeriodoHorario"); }
    static bool Abstracta() { return false; }
    static int ValidParentCount() { return 1; }
    // An index other than 0 gives an empty name, in step with the count of one above.
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Horario") : QString(); }
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("Horario"); }
    // The function-local static gives one hook for all instances, handed out by reference so that
    // a test can assign it. It outlives the test and has no lock: set it before the workers that
    // open periods start, and clear it after they have stopped.
    static std::function<void()>& OnOpen()
    {
        static std::function<void()> f;
        return f;
    }
    void Open() override
    {
        // The hook comes before the base call, so one that throws leaves the query unopened.
        if (OnOpen()) OnOpen()();
        TValidatedDataEntity::Open();
    }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT HORARIO, DIA, INICIO, FIN FROM PERIODO WHERE HORARIO = :CODIGO")};
        Query->CreateField(QStringLiteral("HORARIO"), qx::FieldType::Integer);
        Query->CreateField(QStringLiteral("DIA"), qx::FieldType::Integer);
        // A time of day is kept as a full date and time. The tests store it on 1899-12-30, day
        // zero of TDateTime, so 08:00 reads as 8/24 of a day.
        Query->CreateField(QStringLiteral("INICIO"), qx::FieldType::DateTime);
        Query->CreateField(QStringLiteral("FIN"), qx::FieldType::DateTime);
    }
    void Validate() override
    {
        TValidatedDataEntity::Validate();
        // Without a column list the values go in by position, so PERIODO must be created with its
        // columns in this order.
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO PERIODO VALUES (:HORARIO, :DIA, :INICIO, :FIN)")};
        // Schedule and day identify a period. Matching on the old values lets the day itself be
        // edited: moving day 2 to day 3 sets DIA = 3 where DIA was 2.
        ABMObject->ModifySQL() = {QStringLiteral(
            "UPDATE PERIODO SET DIA = :DIA, INICIO = :INICIO, FIN = :FIN WHERE HORARIO = :Old_HORARIO AND DIA = :Old_DIA")};
        ABMObject->DeleteSQL() = {QStringLiteral("DELETE FROM PERIODO WHERE HORARIO = :Old_HORARIO AND DIA = :Old_DIA")};
    }
};

class TEntidadExcepcionT : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadExcepcionT, TValidatedDataEntity)
public:
    static QString Clase() { return QStringLiteral("ExcepcionHorario"); }
    static bool Abstracta() { return false; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Horario") : QString(); }
    bool ValidFilterParent(const EntityClass* c) override { return c && c->Clase() == QLatin1String("Horario"); }

protected:
    void initialize() override
    {
        TValidatedDataEntity::initialize();
        Query->SQL() = {QStringLiteral("SELECT HORARIO, TIPO, INICIO, FIN FROM EXCEPCION WHERE HORARIO = :CODIGO"),
                        QStringLiteral("ORDER BY INICIO")};
        Query->CreateField(QStringLiteral("HORARIO"), qx::FieldType::Integer);
        Query->CreateField(QStringLiteral("TIPO"), qx::FieldType::Integer);
        Query->CreateField(QStringLiteral("INICIO"), qx::FieldType::DateTime);
        Query->CreateField(QStringLiteral("FIN"), qx::FieldType::DateTime);
    }
    void Validate() override
    {
        TValidatedDataEntity::Validate();
        // Also by position: the type comes second here, where a period has its day.
        ABMObject->InsertSQL() = {QStringLiteral("INSERT INTO EXCEPCION VALUES (:HORARIO, :TIPO, :INICIO, :FIN)")};
        // An exception is identified by its schedule and start. The old start is matched, so an
        // exception can be moved to another moment.
        ABMObject->ModifySQL() = {
            QStringLiteral("UPDATE EXCEPCION SET TIPO = :TIPO, INICIO = :INICIO, FIN = :FIN "
                           "WHERE HORARIO = :Old_HORARIO AND INICIO = :Old_INICIO")};
        ABMObject->DeleteSQL() = {
            QStringLiteral("DELETE FROM EXCEPCION WHERE HORARIO = :Old_HORARIO AND INICIO = :Old_INICIO")};
    }
};

}  // namespace turnos_test
