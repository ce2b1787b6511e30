/*
 * Fills the tick list when an entry is inserted, asks for a result when a study is ticked, and
 * writes to the pending studies when the entry is posted. Each list item carries its own
 * TInfoPendiente under Qt::UserRole, so a single study's result lives only in the list until
 * HCAfterPost. A multiple study's results go straight into their dataset while its dialogs run.
 * FInsertando ties the insert to its post, and FLlenando is raised while the code itself changes
 * items. Entities taken through instancia must go back through liberar.
 */
#include "modules/clinical/estudios/UEstudioPendienteFormDecorator.h"

#include "modules/clinical/estudios/UFormCargaResultado.h"

#include "framework/core/UEntityBroker.h"

#include <QLineEdit>
#include <QListWidget>

using namespace qx;

void TEstudioPendienteHC::SetUp()
{
    // Looked up first, so a second SetUp on the same query does not create the field twice.
    qx::Query& q = *FHCEntity->Query;
    if (!q.FindField(QStringLiteral("EstudioPendiente")))
        q.CreateField(QStringLiteral("EstudioPendiente"), FieldType::Integer, 0, FieldKind::Calculated).SetVisible(true);
}

TInfoPendiente TEstudioPendienteFormHC::Pendiente(int Row) const
{
    // QListWidget gives null for a row outside the list; the caller then gets an empty record with
    // Numero 0.
    const QListWidgetItem* item = FCheck ? FCheck->item(Row) : nullptr;
    return item ? item->data(Qt::UserRole).value<TInfoPendiente>() : TInfoPendiente{};
}

// Hands out an open entity filtered by Padre, or null when the broker, the class or the expected
// type is missing. The caller owes one liberar for each entity it gets.
TRelatedDataEntity* TEstudioPendienteFormHC::instancia(const QString& Clase, TRelatedDataEntity* Padre)
{
    TEntityBroker* broker = FHCEntity ? FHCEntity->MyEntityBroker() : nullptr;
    if (!broker || !broker->EntityExists(Clase)) return nullptr;
    TDataEntity* got = broker->getEntity(Clase, TEntityType::etMain, Padre, nullptr);
    auto* e = dynamic_cast<TRelatedDataEntity*>(got);
    if (!e) {
        // The caller sees only null and could not release this one, so it goes back here.
        if (got) broker->releaseEntity(got);
        return nullptr;
    }
    e->SetFilterParent(Padre);
    e->SetDoCalcLookups(true);
    if (!e->Active()) e->Open();
    return e;
}

// Undoes instancia: detaches the filter parent, then returns the entity to its broker. Null is
// accepted, so cleanup can pass entities that were never obtained.
void TEstudioPendienteFormHC::liberar(TDataEntity* Entity)
{
    if (!Entity) return;
    if (auto* related = dynamic_cast<TRelatedDataEntity*>(Entity)) related->SetFilterParent(nullptr);
    if (TEntityBroker* broker = Entity->MyEntityBroker()) broker->releaseEntity(Entity);
}

void TEstudioPendienteFormHC::HCAfterInsert(DataSet&)
{
    // Set before the list is checked, so the later post is recognised even on a page without
    // FCheck.
    FInsertando = true;
    if (!FCheck) return;
    FLlenando = true;
    // Lowers FLlenando however the function is left, also by an exception.
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{FLlenando};
    FCheck->clear();  // the list owns its items
    auto* historia = dynamic_cast<TRelatedDataEntity*>(FHCEntity.data());
    TRelatedDataEntity* pendientes = instancia(QStringLiteral("EstudioPendienteHistoriaClinica"), historia);
    if (pendientes) {
        for (pendientes->Query->First(); !pendientes->Query->Eof(); pendientes->Query->Next()) {
            TInfoPendiente info;
            info.Numero = pendientes->Query->FieldByName(QStringLiteral("Estudio")).AsInteger();
            info.Nombre = pendientes->Query->FieldByName(QStringLiteral("Nombre")).AsString();
            const Field& tipo = pendientes->Query->FieldByName(QStringLiteral("TipoEstudio"));
            // Type 1 gives Multiple and type 3 gives Cuantitativo; type 0 or a null type leaves
            // both false, which means one result typed as text.
            info.Multiple = !tipo.IsNull() && tipo.AsInteger() == 1;
            // A quantitative single study takes its result as a number.
            info.Cuantitativo = !tipo.IsNull() && tipo.AsInteger() == 3;
            // Built without a parent; the list takes ownership at addItem.
            auto* item = new QListWidgetItem(info.Nombre);
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setData(Qt::UserRole, QVariant::fromValue(info));
            item->setCheckState(Qt::Unchecked);
            FCheck->addItem(item);
        }
        // The items hold copies of the values, so the entity can go before the list is used.
        liberar(pendientes);
    }
    showList(true);
}

// A multiple study leaves its item untouched, as its results are stored elsewhere. For a single
// study an accepted dialog puts the text into the item, and a cancelled one leaves the earlier
// result there.
void TEstudioPendienteFormHC::marcar(QListWidgetItem* Item)
{
    TInfoPendiente info = Item->data(Qt::UserRole).value<TInfoPendiente>();
    if (info.Multiple) {
        resultadosMultiples(info);
        return;
    }
    TCargaResultadoForm d(FForm);
    d.SetEstudioSuperior(info.Nombre);
    d.SetEstudio(info.Nombre);
    d.SetCuantitativo(info.Cuantitativo);
    d.Edit1->setText(info.Resultado);
    if (d.exec() != QDialog::Accepted) return;
    info.Resultado = d.Resultado();
    // The list emits itemChanged for setData; the flag marks the change as the code's own and not
    // a user's tick.
    FLlenando = true;
    Item->setData(Qt::UserRole, QVariant::fromValue(info));
    FLlenando = false;
}

void TEstudioPendienteFormHC::resultadosMultiples(const TInfoPendiente& Info)
{
    auto* historia = dynamic_cast<TRelatedDataEntity*>(FHCEntity.data());
    TRelatedDataEntity* pendientes = instancia(QStringLiteral("EstudioPendienteHistoriaClinica"), historia);
    if (!pendientes) return;
    // Declared ahead of the guard, which keeps their addresses and so sees what is assigned later.
    // On every return the two dependent entities are released before the pendientes they are
    // filtered by.
    TRelatedDataEntity* resultados = nullptr;
    TRelatedDataEntity* lineas = nullptr;
    struct Release {
        TEstudioPendienteFormHC* self;
        TRelatedDataEntity** r;
        TRelatedDataEntity** l;
        TRelatedDataEntity* p;
        ~Release()
        {
            self->liberar(*l);
            self->liberar(*r);
            self->liberar(p);
        }
    } release{this, &resultados, &lineas, pendientes};
    // Must come before the two instancia calls below: they take pendientes as filter parent, so it
    // has to stand on this study.
    if (!pendientes->Query->Locate(QStringLiteral("Estudio"), Info.Numero)) return;
    const QString nombre = pendientes->Query->FieldByName(QStringLiteral("Nombre")).AsString();
    resultados = instancia(QStringLiteral("ResultadoEstudioHistoriaClinica"), pendientes);
    lineas = instancia(QStringLiteral("ImpresionEstudioHistoriaClinica"), pendientes);
    if (!resultados || !lineas) return;
    for (lineas->Query->First(); !lineas->Query->Eof(); lineas->Query->Next()) {
        const Variant hijo = lineas->Query->FieldByName(QStringLiteral("Imprimir")).Value();
        // A print line whose Imprimir value has no result record asks for nothing.
        if (!resultados->Query->Locate(QStringLiteral("Hijo"), hijo)) continue;
        TCargaResultadoForm d(FForm);
        d.SetEstudioSuperior(nombre);
        const QString padre = lineas->Query->FieldByName(QStringLiteral("Padre")).AsString();
        // The group is shown only when it says more than the study's own name, which already heads
        // the dialog.
        if (!padre.isEmpty() && padre != nombre) d.SetAgrupador(padre);
        d.SetEstudio(lineas->Query->FieldByName(QStringLiteral("Nombre")).AsString());
        d.Edit1->setText(resultados->Query->FieldByName(QStringLiteral("Resultado")).AsString());
        const Field& cuantitativo = lineas->Query->FieldByName(QStringLiteral("Cuantitativo"));
        d.SetCuantitativo(!cuantitativo.IsNull() && cuantitativo.AsInteger() == 1);
        // Cancelling ends the whole round; results posted for earlier elements stay.
        if (d.exec() != QDialog::Accepted) break;
        resultados->Query->Edit();
        resultados->Query->FieldByName(QStringLiteral("Resultado")).SetAsString(d.Resultado());
        resultados->Query->Post();
    }
}

void TEstudioPendienteFormHC::HCAfterPost(DataSet& DataSet)
{
    // Only the post that ends an insert marks studies; posting an edited entry returns here.
    if (!FInsertando) return;
    FInsertando = false;
    TRelatedDataEntity* pendientes = FMyDataEntity;
    if (pendientes && FCheck) {
        const bool was = pendientes->segundoPlano();
        pendientes->setSegundoPlano(true);
        // Puts the entity's earlier segundoPlano value back when this block ends, also if a post
        // throws.
        struct Restore {
            TDataEntity* e;
            bool was;
            ~Restore() { e->setSegundoPlano(was); }
        } restore{pendientes, was};
        if (!pendientes->Active()) pendientes->Open();
        const Variant fecha = DataSet.FieldByName(QStringLiteral("FECHA")).Value();
        for (int i = 0; i < FCheck->count(); ++i) {
            if (FCheck->item(i)->checkState() != Qt::Checked) continue;
            const TInfoPendiente info = Pendiente(i);
            // A study that is no longer among the pending ones is skipped.
            if (!pendientes->Query->Locate(QStringLiteral("Estudio"), info.Numero)) continue;
            pendientes->Query->Edit();
            pendientes->Query->FieldByName(QStringLiteral("Recibido")).SetValue(fecha);
            // A multiple study's Resultado in the item is always empty, since marcar never fills
            // it, so it must not be written.
            if (!info.Multiple) pendientes->Query->FieldByName(QStringLiteral("Resultado")).SetAsString(info.Resultado);
            pendientes->Query->Post();
        }
        // Closed and opened again so that the page's rows are read anew after the changes.
        pendientes->Close();
        pendientes->Open();
    }
    if (auto* related = dynamic_cast<TRelatedDataEntity*>(FHCEntity.data())) related->Refresh();
    showList(false);
}
