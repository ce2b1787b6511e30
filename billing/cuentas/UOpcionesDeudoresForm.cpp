/*
 * Builds the options dialog in its constructor and turns the state of its widgets into plain
 * values. Nothing chosen is stored apart from the widgets, so the getters must be called while the
 * dialog still exists, usually after exec() returns. They do not tell whether the dialog was
 * accepted; the caller has to check that.
 */
#include "billing/cuentas/UOpcionesDeudoresForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace qx;

namespace {

// Indexed by the id of the checked button, so the entries must keep the order of the captions
// given to RGOrdenamiento.
const char* const kOrdenes[] = {"Saldo;ACobrar;UltimoMovimiento", "UltimoMovimiento;Saldo;ACobrar",
                                "ACobrar;Saldo;UltimoMovimiento"};

// The buttons get the ids 0, 1, 2 in the order of items, and Sorting() depends on those ids. The
// group comes back through grupo and belongs to the box. At least one item is needed, because
// button 0 is checked at the end.
QGroupBox* radios(QWidget* parent, const char* nombre, const char* titulo, QButtonGroup*& grupo,
                  std::initializer_list<const char*> items)
{
    auto* box = new QGroupBox(QString::fromUtf8(titulo), parent);
    box->setObjectName(QString::fromLatin1(nombre));
    auto* l = new QVBoxLayout(box);
    grupo = new QButtonGroup(box);
    int i = 0;
    for (const char* t : items) {
        auto* r = new QRadioButton(QString::fromUtf8(t), box);
        r->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(nombre)).arg(i));
        grupo->addButton(r, i++);
        l->addWidget(r);
    }
    grupo->button(0)->setChecked(true);
    return box;
}

}  // namespace

TFormOpcionesDeudores::TFormOpcionesDeudores(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormOpcionesDeudores"));
    setWindowTitle(QStringLiteral("Opciones Reporte de Deudores"));
    auto* main = new QVBoxLayout(this);

    GBMontos = new QGroupBox(QStringLiteral("Montos"), this);
    GBMontos->setObjectName(QStringLiteral("GBMontos"));
    auto* montos = new QFormLayout(GBMontos);
    const auto monto = [&](const char* nombre, const char* rotulo) {
        auto* e = new QLineEdit(QStringLiteral("0"), GBMontos);
        e->setObjectName(QString::fromLatin1(nombre));
        e->setMaxLength(12);
        // Digits only, so no sign or decimals can be typed. Twelve digits at most, up to
        // 999999999999, fit a 64-bit integer and are exact in a double.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,12}")), e));
        montos->addRow(QString::fromUtf8(rotulo), e);
        return e;
    };
    EMinimo = monto("EMinimo", "Mayor o igual a");
    EMaximo = monto("EMaximo", "Menor o igual a");
    main->addWidget(GBMontos);

    RGOrdenamiento = radios(this, "RGOrdenamiento", "Ordenamiento", Ordenamiento,
                            {"Saldo - A cobrar - Último movimiento", "Último movimiento - Saldo - A cobrar",
                             "A cobrar - Saldo - Último movimiento"});
    main->addWidget(RGOrdenamiento);
    RGDireccion = radios(this, "RGDireccion", "Dirección", Direccion, {"De menor a mayor", "De mayor a menor"});
    main->addWidget(RGDireccion);

    GBUltimoMovimiento = new QGroupBox(QStringLiteral("Último Movimiento"), this);
    GBUltimoMovimiento->setObjectName(QStringLiteral("GBUltimoMovimiento"));
    auto* ultimo = new QHBoxLayout(GBUltimoMovimiento);
    CBDesde = new QCheckBox(QStringLiteral("A partir de"), GBUltimoMovimiento);
    CBDesde->setObjectName(QStringLiteral("CBDesde"));
    DTPDesde = new QDateEdit(GBUltimoMovimiento);
    DTPDesde->setObjectName(QStringLiteral("DTPDesde"));
    DTPDesde->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    DTPDesde->setCalendarPopup(true);
    const QDate hoy = QDate::currentDate();
    // Today is read once, so the limits and the initial date agree even around midnight. The
    // start, 30 days back, lies inside the range of 3650 days, and a future date cannot be chosen.
    DTPDesde->setDateRange(hoy.addDays(-3650), hoy);
    DTPDesde->setDate(hoy.addDays(-30));
    ultimo->addWidget(CBDesde);
    ultimo->addWidget(DTPDesde, 1);
    main->addWidget(GBUltimoMovimiento);

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    BAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BAceptar->setDefault(true);
    BCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    main->addLayout(botones);
    // The result of exec() comes from these two connections.
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

TFormOpcionesDeudores::~TFormOpcionesDeudores() = default;

// An emptied box passes the validator and counts as 0, like the initial text; "00150" gives 150.
double TFormOpcionesDeudores::Minimo() const { return EMinimo->text().trimmed().toLongLong(); }
double TFormOpcionesDeudores::Maximo() const { return EMaximo->text().trimmed().toLongLong(); }

// With the second order and "De mayor a menor" the result is "(UltimoMovimiento;Saldo;ACobrar)".
QString TFormOpcionesDeudores::Sorting() const
{
    // checkedId() is -1 when no button is checked; that falls back to the first order instead of
    // indexing before the table.
    const int i = std::max(0, Ordenamiento->checkedId());
    const QString orden = QString::fromLatin1(kOrdenes[i]);
    return Direccion->checkedId() == 1 ? QLatin1Char('(') + orden + QLatin1Char(')') : orden;
}

TDateTime TFormOpcionesDeudores::Desde() const
{
    // The date can be edited with the box unchecked, but it counts only once the box is checked.
    return CBDesde->isChecked() ? FromQDate(DTPDesde->date()) : 0;
}
