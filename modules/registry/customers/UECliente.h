#pragma once
// TEntidadCliente: the parties invoices are made out to (table Cliente), numbered from the
// generator scCliente, with their CUIT and VAT position. Every patient without a customer row
// of its own is listed after the real customers as a final consumer: number -DNI, CUIT the
// DNI, name "Apellido, Nombre". Editing such a row makes it a real customer first (a new row
// with paciente = DNI and the next number), so a patient is converted at most once.
//
// "Paciente" is a valid parent only for its cascades: deleting a patient leaves its customers
// without patient, changing one carries name, address, telephone and DNI into the customer
// made from it. Customers are a top-level entry of the main menu.

#include "framework/views/UValidatedDataEntity.h"

#include "platform/db/SqlStatement.h"

#include <QStringList>
#include <memory>

class TEntidadCliente : public TValidatedDataEntity {
    QX_ENTITY_CLASS(TEntidadCliente, TValidatedDataEntity)

public:
    static QString Clase() { return QStringLiteral("Cliente"); }
    static QString Nombre(bool IncluirAcc)
    {
        return IncluirAcc ? QStringLiteral("&Clientes") : QStringLiteral("Clientes");
    }
    static bool Abstracta() { return false; }
    static void getCreateSQL(QStringList& Lista);
    static int LookupCount() { return 0; }
    static int ValidParentCount() { return 1; }
    static QString ValidParent(int i) { return i == 0 ? QStringLiteral("Paciente") : QString(); }
    static bool RequierePadre() { return false; }

    int SortGroupsCount() override { return 3; }
    void AddSortGroupFields(int Index, QList<qx::Field*>& List) override;
    void SequencedData(int Index, std::unique_ptr<TSequencedData>& Data) override;
    void Open() override;
    // The table lacks the index on the patient link (an older database).
    bool TableDifferent() override;
    // Adds the index in its own transaction; a failure is logged and left for the next start.
    void AlterTable() override;
    void Validate() override;
    void DataModuleCreate() override;
    void QueryBeforeOpen(qx::DataSet& DataSet) override;
    void QueryAfterOpen(qx::DataSet& DataSet) override;
    void QueryAfterEdit(qx::DataSet& DataSet) override;
    void QueryCalcFields(qx::DataSet& DataSet);
    void QueryCUITvalidoGetText(qx::Field& Sender, QString& Text, bool DisplayText);

    // A union is ordered by column positions only: in the last line holding "ORDER BY ", the
    // first "nombre" becomes 3, then the first "CUIT" 2 and the first "numero" 1 (exact
    // matches). Answers whether a line was found.
    static bool OrdenPorPosicion(QStringList& Lineas);

    // The statement the conversion of a patient row uses: the existence test, and the insert
    // while it runs.
    std::unique_ptr<qx::SqlStatement> IBExisteCliente;

    static const char* const kSelectSQL[3];
    static const char* const kModifySQL;
    static const char* const kInsertSQL;
    static const char* const kDeleteSQL;
    static const char* const kExisteSQL;
    static const char* const kConvierteSQL;
    static const char* const kCUITInvalido;
    static const char* const kIndicePacienteSQL;
    static const char* const kNombreCascadaSQL;

protected:
    void initialize() override;

private:
    // The query's text as rendered, while the text sent to the server is the rewritten one.
    QStringList FSinOrden;
    QStringList FOrdenado;
    void restoreRendered();
    // Once per instance, before its first open: an older table gets the patient index.
    void verificarIndice();
    bool FIndiceVerificado = false;
};
