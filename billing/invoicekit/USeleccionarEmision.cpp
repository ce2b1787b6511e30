/*
 * Modal dialog that turns the user's choice into an index of the generator registry. seleccionar()
 * refills the list through llenar(), which borrows each generator just long enough to read its
 * description, and then runs the dialog. The row picked is returned as the index, so rows and
 * registry must keep the same order and length.
 */
#include "billing/invoicekit/USeleccionarEmision.h"

#include "billing/invoicekit/UGeneradoresFacturas.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TSeleccionarEmision::TSeleccionarEmision(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SeleccionarEmision"));
    setWindowTitle(QString::fromUtf8("Emisión de factura"));
    ListaGeneradores = new QListWidget(this);
    ListaGeneradores->setObjectName(QStringLiteral("ListaGeneradores"));
    BAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BAceptar->setDefault(true);
    BCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListaGeneradores);
    layout->addLayout(botones);

    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListaGeneradores, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // Keeps Accept disabled while no row is current, so an accept by that button comes with a row
    // to return.
    connect(ListaGeneradores, &QListWidget::currentRowChanged, this,
            [this](int row) { BAceptar->setEnabled(row >= 0); });
}

TSeleccionarEmision::~TSeleccionarEmision() = default;

void TSeleccionarEmision::llenar()
{
    ListaGeneradores->clear();
    const TGeneradoresFacturas& g = GeneradoresFacturas();
    for (int i = 0; i < g.Count(); ++i) {
        TGeneradorFacturaRef gen;
        // A generator whose class is missing is still listed, by its class name, so the
        // rows keep the registry's indexes.
        ListaGeneradores->addItem(g.GetGenerador(i, gen) ? gen->Descripcion() : g.Clase(i));
    }
    // The first row is preselected, so Enter accepts it at once.
    ListaGeneradores->setCurrentRow(ListaGeneradores->count() > 0 ? 0 : -1);
    // Set by hand as well: on an empty list the current row stays -1 and no change signal would
    // disable the button.
    BAceptar->setEnabled(ListaGeneradores->currentRow() >= 0);
}

int TSeleccionarEmision::seleccionar()
{
    llenar();
    // Escape and closing the window count as a cancel too, since they do not give Accepted.
    if (exec() != QDialog::Accepted)
        return -1;
    return ListaGeneradores->currentRow();
}
