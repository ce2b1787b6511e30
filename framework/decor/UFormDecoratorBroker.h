#pragma once
// Form decorators: a module adds pages, controls or filters to another module's window by
// registering a decorator class under that window's Clase with FormDecoratorBroker(). Every
// decorable window (TDEBaseModificableForm) created afterwards makes one decorator object per
// registered class, in registration order, owns it for its whole life and passes its window
// operations on.
//
// A decorator class is a QObject class implementing IDEFormDecorator (usually through
// TBaseDEFormDecorator) with Q_OBJECT, Q_INTERFACES(IDEFormDecorator) and an invokable default
// constructor, registered by its meta-object:
//
//     class TPaginasEstudios : public TBaseDEFormDecorator {
//         Q_OBJECT
//     public:
//         Q_INVOKABLE TPaginasEstudios() = default;
//         QString Clase() override { return QStringLiteral("PaginasEstudios"); }
//     };
//     FormDecoratorBroker().registerDecorator(QStringLiteral("HistoriaClinica"),
//                                             &TPaginasEstudios::staticMetaObject);
//
// Window class names and decorator names are compared without regard to letter case.

#include "entitydecor_export.h"

#include "framework/decor/IDEFormDecorator.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

using TFormDecoratorClass = const QMetaObject*;
// Decorator objects; the list owns them.
using TFormDecoratorList = std::vector<std::unique_ptr<QObject>>;

// The do-nothing form decorator: every operation empty, ExpandCollapse false, Version 0.0.
class ENTITYDECOR_EXPORT TBaseDEFormDecorator : public QObject, public IDEFormDecorator {
    Q_OBJECT
    Q_INTERFACES(IDEFormDecorator)

public:
    TBaseDEFormDecorator();
    ~TBaseDEFormDecorator() override;

    void setForm(TDEBaseModificableForm*) override {}
    void ArrangeControls() override {}
    void DoBuscar(QObject*) override {}
    void DoEscape(TDEFrame*) override {}
    void DoFiltrar(QObject*) override {}
    void DoEnter(QObject*) override {}
    void SavePrefs() override {}
    void LoadPrefs() override {}
    void SetDEGridColumns(TDataEntity*) override {}
    void SetDataEntity(TDataEntity*) override {}
    void SetControlColor(QWidget*, qx::TColor) override {}
    void OrdenarExecute(qx::TAction*) override {}
    void SetUpDBControls() override {}
    void SortChanged(TDataEntity*) override {}
    void Imprimir(TDataEntity*) override {}
    void SetUpReport() override {}
    void HideFilter(const QString&) override {}
    void HideSearcher(const QString&) override {}
    bool ExpandCollapse(const QKeySequence&) override { return false; }
    void DoReturn(TDEFrame*) override {}
    void SetMTBVisible(int, bool) override {}
    void setGridColor(qx::TColor) override {}
    void setBackColor(qx::TColor) override {}
    void setFontColor(qx::TColor) override {}
    void SetFieldFocus(const QString&) override {}
    void filterEntity(TFieldMatchList*) override {}
    QString Clase() override = 0;
    double Version() override { return 0.0; }
};

// One registered decorator class of one window class name; the decorator's Clase and Version
// are read once when it is registered.
class ENTITYDECOR_EXPORT TFormDecoratorData {
public:
    TFormDecoratorData(TFormDecoratorClass Modificador, const QString& Entidad, const QString& Clase, double Version);

    TFormDecoratorClass FModificador;
    QString FEntidad;  // the decorated window's class name
    QString FNombre;
    double FVersion;

    // A new decorator object; nullptr when the class cannot be made.
    std::unique_ptr<QObject> CreateInstance() const;
};

class ENTITYDECOR_EXPORT TFormDecoratorBroker {
public:
    TFormDecoratorBroker();
    ~TFormDecoratorBroker();
    TFormDecoratorBroker(const TFormDecoratorBroker&) = delete;
    TFormDecoratorBroker& operator=(const TFormDecoratorBroker&) = delete;

    // A class whose objects do not implement IDEFormDecorator is not registered. Of two
    // decorators of one name under one window name the higher Version stays; an equal one
    // keeps the first. Affects only windows created afterwards.
    void registerDecorator(const QString& Entidad, TFormDecoratorClass Modificador);
    // Removes the first entry of exactly that class; the window name goes with its last entry.
    void unregisterDecorator(const QString& Entidad, TFormDecoratorClass Modificador);
    // Clears Lista and fills it with one new decorator object per entry of Clase, in
    // registration order; answers their number.
    int getDecorators(const QString& Clase, TFormDecoratorList& Lista);
    // Frees every object in Lista and clears it.
    void releaseDecorators(TFormDecoratorList& Lista);

    // The classes registered under Entidad, in order.
    std::vector<TFormDecoratorClass> getDecoratorClasses(const QString& Entidad) const;
    int FormCount() const;

private:
    struct TEntry {
        QString Entidad;
        std::vector<TFormDecoratorData> Decorators;
    };
    std::vector<TEntry>::iterator find(const QString& Entidad);

    mutable QMutex FLock;
    std::vector<TEntry> FDecoratorClasses;
};

// The package-wide form decorator broker.
ENTITYDECOR_EXPORT TFormDecoratorBroker& FormDecoratorBroker();
