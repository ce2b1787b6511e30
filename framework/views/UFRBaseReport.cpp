/*
 * Shows, prints and generates reports, and keeps the registry of report classes by entity class.
 * Construct() builds the window, its actions and a page with header and footer; SetEntity() then
 * adds a listing of the entity's fields between them, and Mostrar() or Imprimir() prepares the
 * result and sends it out. Listing bands belong to the report page, while FDEBands keeps plain
 * pointers to them, so they are detached before the report goes. At the end, TDEReportBroker
 * records the classes added to it and getReport() creates one by newest, first or chosen report.
 */
#include "framework/views/UFRBaseReport.h"

#include "framework/views/UFSelInforme.h"

#include "framework/core/UDataEntity.h"

#include "platform/ui/Actions.h"
#include "platform/ui/ShortcutDispatcher.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace qx;

ReportClass::~ReportClass() = default;

// Walks from ClassA up through its parents and compares names, not pointers, so two descriptors
// with the same name count as one class. A class is also itself: es(A, A) is true. A null on
// either side gives false.
bool es(const ReportClass* ClassA, const ReportClass* ClassB)
{
    if (!ClassA || !ClassB) return false;
    const QString name = ClassB->ClassName();
    for (const ReportClass* c = ClassA; c; c = c->Parent())
        if (c->ClassName() == name) return true;
    return false;
}

const ReportClass* TFRBaseReport::StaticClass()
{
    static const ReportClassOf<TFRBaseReport, void> c("TFRBaseReport");
    return &c;
}

// ---------------------------------------------------------------- band

TDEBandView::TDEBandView(TFRBaseReport* AOwner) : TfrBandView(QString(), btMasterData), FOwner(AOwner) {}

// The report dataset goes with the owner's report; the window detaches its bands before that.
TDEBandView::~TDEBandView() = default;

// Binds the band to an entity through a dataset of its own in the report. A null entity only
// undoes the previous binding, which is how removeGeneratedBands() detaches a band.
void TDEBandView::SetEntity(TDataEntity* Value)
{
    FEntity = Value;
    if (FDataSet) {
        // The dataset is removed before FData is reset, because it was given a plain pointer to
        // that data.
        FOwner->Reporte->removeDataSet(FDataSet->Name());
        FDataSet = nullptr;
    }
    FData.reset();
    dataSetName.clear();
    if (!Value) return;
    const QString component = Value->objectName();
    // The data is named by entity and query, the same pair SetUpElement() writes in front of each
    // field reference, so the two have to change together.
    FData = std::make_unique<DataSetReportData>(component + QLatin1Char('.') + Value->Query->Name(),
                                                static_cast<DataSource*>(Value->Source.get()));
    // For an entity named Clientes the first dataset is frDBClientes, the next frDBClientes_2 and
    // then frDBClientes_3.
    QString name = QStringLiteral("frDB") + component;
    // Two bands on one entity (a nested listing of the same class) need two datasets.
    for (int n = 2; FOwner->Reporte->findDataSet(name); ++n) name = QStringLiteral("frDB%1_%2").arg(component).arg(n);
    FDataSet = FOwner->Reporte->addDataSet(name);
    FDataSet->openDataSource = false;
    FDataSet->setData(FData.get());
    dataSetName = name;
}

// ---------------------------------------------------------------- window

namespace {

// The application's mark: a rounded square with the initial, drawn at any resolution.
void paintLogo(QPainter& p, const QRectF& r, double)
{
    p.save();
    const double side = std::min(r.width(), r.height());
    // The square takes the shorter side and stays at the top left, so a wide or tall rectangle
    // doesn't distort the mark.
    const QRectF box(r.left(), r.top(), side, side);
    QPainterPath path;
    path.addRoundedRect(box, side / 6, side / 6);
    p.fillPath(path, QColor(0x1f, 0x6f, 0x8b));
    QFont f(QStringLiteral("Times New Roman"));
    f.setBold(true);
    // Qt accepts only pixel sizes above 0, hence the floor of 1 for a tiny rectangle.
    f.setPixelSize(std::max(1, int(side * 0.7)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("Q"));
    p.restore();
}

TfrFontDef fontDef(const char* family, double size, bool bold = false)
{
    TfrFontDef f;
    f.family = QString::fromLatin1(family);
    f.size = size;
    f.bold = bold;
    return f;
}

}  // namespace

TFRBaseReport::TFRBaseReport() : QDialog(nullptr) {}

TFRBaseReport::~TFRBaseReport()
{
    if (ActionList1) ActionUpdater::instance().Unregister(ActionList1);
    // The bands have to be detached in the body, while Reporte still exists: members are destroyed
    // only after it.
    removeGeneratedBands();
}

// Second step of creation. The constructor makes just an empty dialog; the report, the preview and
// the actions exist only once this has run, so call it before using the window.
void TFRBaseReport::Construct()
{
    initialize();
    FormCreate();
}

void TFRBaseReport::initialize()
{
    // The components come first, because buildDefinition() draws on the Reporte they create.
    buildComponents();
    buildDefinition();
}

void TFRBaseReport::buildComponents()
{
    // The object name is the class name without its first letter: TFRBaseReport gives
    // FRBaseReport.
    setObjectName(ClassType()->ClassName().mid(1));
    setWindowTitle(QStringLiteral("Informe"));
    resize(714, 393);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    layout->setMenuBar(MainMenu1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(33);
    layout->addWidget(Panel1);

    frPreview1 = new TfrPreview(this, false);
    frPreview1->setObjectName(QStringLiteral("frPreview1"));
    layout->addWidget(frPreview1, 1);

    Reporte = std::make_unique<TfrReport>();
    Reporte->Title = QStringLiteral("Informe Quelvix");
    Reporte->setPreview(frPreview1);
    frPreview1->setPrinter(&Reporte->printer());

    ActionList1 = new TActionList(this, QStringLiteral("ActionList1"));
    // Makes an action of ActionList1. Captions are read as UTF-8 because they carry accents, and
    // an empty key leaves the action without a shortcut.
    auto action = [this](const char* name, const char* caption, const QKeySequence& key, auto handler) {
        auto* a = new TAction(this, QString::fromLatin1(name), ActionList1);
        a->setCaption(QString::fromUtf8(caption));
        if (!key.isEmpty()) a->setShortCut(key);
        a->OnExecute = [handler](TAction*) { handler(); };
        return a;
    };
    TfrPreview* p = frPreview1;
    AAjustar = action("AAjustar", "&Tamaño real", {}, [p] { p->setZoom(100); });
    APagina = action("APagina", "&Página completa", {}, [p] { p->zoomWholePage(); });
    AAncho = action("AAncho", "A&ncho de página", {}, [p] { p->zoomPageWidth(); });
    APrimera = action("APrimera", "Pri&mera página", QKeySequence(Qt::CTRL | Qt::Key_P), [p] { p->first(); });
    AAnterior = action("AAnterior", "&Página anterior", QKeySequence(Qt::CTRL | Qt::Key_A), [p] { p->prior(); });
    ASiguiente = action("ASiguiente", "&Siguiente página", QKeySequence(Qt::CTRL | Qt::Key_S), [p] { p->next(); });
    AUltima = action("AUltima", "&Última página", QKeySequence(Qt::CTRL | Qt::Key_U), [p] { p->last(); });
    AAbrir = action("AAbrir", "&Abrir", {}, [p] { p->openFile(); });
    AGuardar = action("AGuardar", "&Guardar", {}, [p] { p->saveFile(); });
    AImprimir = action("AImprimir", "&Imprimir", QKeySequence(Qt::CTRL | Qt::Key_I), [p] { p->print(); });
    APDF = action("APDF", "PDF", {}, [p] { p->exportPdf(); });
    ASalir = action("ASalir", "Sa&lir", {}, [this] { accept(); });
    ASetPrinter = action("ASetPrinter", "&Configurar impresora", {}, [this] { ASetPrinterExecute(); });

    auto* zoomGroup = new QActionGroup(this);
    for (TAction* a : {AAjustar, APagina, AAncho}) {
        a->setCheckable(true);
        zoomGroup->addAction(a);
        // The first handler is copied into run before being replaced. The tool buttons call
        // OnExecute directly, without triggering the action, so the check mark in the menu has to
        // be set here.
        a->OnExecute = [a, run = a->OnExecute](TAction* s) {
            run(s);
            a->setChecked(true);
        };
    }
    AAjustar->setChecked(true);
    // Pages count from 1, so on a single page both this action and ASiguiente are disabled.
    APrimera->OnUpdate = [p](TAction* a) { a->setEnabled(p->currentPage() > 1); };
    ASiguiente->OnUpdate = [p](TAction* a) { a->setEnabled(p->currentPage() < p->pageCount()); };
    connect(frPreview1, &TfrPreview::pageChanged, this, [this] { ActionList1->UpdateActions(); });
    ActionUpdater::instance().Register(ActionList1);

    // Flat buttons that run the action handlers directly, whatever the actions' state.
    struct ButtonDef {
        // Address of the window member that receives the created button.
        QToolButton** button;
        const char* name;
        int left;
        const char* hint;
        const char* text;
        TAction* action;
        QStyle::StandardPixmap icon;  // NoIcon: a short text instead
    };
    // SP_CustomBase is no standard icon itself, so it can mark the buttons that show a text.
    constexpr auto NoIcon = QStyle::SP_CustomBase;
    const ButtonDef defs[] = {
        {&frSpeedButton2, "frSpeedButton2", 4, "Zoom to 100%", "1:1", AAjustar, NoIcon},
        {&frSpeedButton1, "frSpeedButton1", 28, "Zoom to fit", "Pg", APagina, NoIcon},
        {&frSpeedButton3, "frSpeedButton3", 52, "Zoom to page width", "An", AAncho, NoIcon},
        {&frSpeedButton4, "frSpeedButton4", 88, "First page", "", APrimera, QStyle::SP_MediaSkipBackward},
        {&frSpeedButton5, "frSpeedButton5", 112, "Previous page", "", AAnterior, QStyle::SP_MediaSeekBackward},
        {&frSpeedButton6, "frSpeedButton6", 136, "Next page", "", ASiguiente, QStyle::SP_MediaSeekForward},
        {&frSpeedButton7, "frSpeedButton7", 160, "Last page", "", AUltima, QStyle::SP_MediaSkipForward},
        {&frSpeedButton8, "frSpeedButton8", 196, "Load report", "", AAbrir, QStyle::SP_DialogOpenButton},
        {&frSpeedButton9, "frSpeedButton9", 220, "Save report", "", AGuardar, QStyle::SP_DialogSaveButton},
        {&frSpeedButton10, "frSpeedButton10", 244, "Print report", "", AImprimir, QStyle::SP_FileIcon},
        {&frSpeedButton12, "frSpeedButton12", 268, "Print report", "PDF", APDF, NoIcon},
        {&frSpeedButton11, "frSpeedButton11", 308, "Close preview", "", ASalir, QStyle::SP_DialogCloseButton},
    };
    auto* zoomButtons = new QButtonGroup(this);
    for (const ButtonDef& d : defs) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(QString::fromLatin1(d.name));
        b->setAutoRaise(true);
        b->setGeometry(d.left, 4, 24, 24);
        b->setToolTip(QString::fromLatin1(d.hint));
        if (d.icon != NoIcon)
            b->setIcon(style()->standardIcon(d.icon));
        else
            b->setText(QString::fromLatin1(d.text));
        TAction* a = d.action;
        // OnExecute is looked up at each click, so a handler assigned to the action later is used
        // by its button too.
        connect(b, &QToolButton::clicked, this, [a] {
            if (a->OnExecute) a->OnExecute(a);
        });
        *d.button = b;
    }
    // A QButtonGroup is exclusive by default, so pressing one zoom button releases the other two.
    for (QToolButton* b : {frSpeedButton2, frSpeedButton1, frSpeedButton3}) {
        b->setCheckable(true);
        zoomButtons->addButton(b);
    }
    frSpeedButton2->setChecked(true);

    QMenu* escala = MainMenu1->addMenu(QStringLiteral("&Escala"));
    escala->addActions({AAjustar, APagina, AAncho});
    QMenu* pagina = MainMenu1->addMenu(QStringLiteral("&Página"));
    pagina->addAction(APrimera);
    pagina->addSeparator();
    pagina->addActions({AAnterior, ASiguiente});
    pagina->addSeparator();
    pagina->addAction(AUltima);
    QMenu* informe = MainMenu1->addMenu(QStringLiteral("&Informe"));
    informe->addActions({AAbrir, AGuardar});
    informe->addSeparator();
    informe->addActions({ASetPrinter, AImprimir});
    MainMenu1->addAction(ASalir);

    FShortcuts = new ShortcutDispatcher(this);
    FShortcuts->AddActionList(QStringLiteral("ActionList1"), ActionList1);
}

void TFRBaseReport::buildDefinition()
{
    Reporte->clear();
    TfrPage* page = Reporte->addPage();
    const double width = page->printableWidth();

    // SetEntity() finds this band by its name to place the listing below it; under another name
    // the listing would start at 10, over the header.
    auto* header = page->create<TfrBandView>(QStringLiteral("Header"), btPageHeader);
    header->setBounds(0, 0, width, 50);
    auto* logo = page->create<TfrPictureView>(QStringLiteral("Logo"));
    logo->setBounds(0, 2, 40, 40);
    logo->setPainter(paintLogo);
    auto* titulo = page->create<TfrMemoView>(QStringLiteral("Titulo"));
    // The title ends 10 before the date: on a printable width of 700 it runs from 50 to 570 and
    // the date starts at 580.
    titulo->setBounds(50, 10, width - 180, 20);
    titulo->font = fontDef("Times New Roman", 16, true);
    // SetEntity() fills the Titulo variable with the entity's name.
    titulo->setText(QStringLiteral("[Titulo]"));
    auto* fecha = page->create<TfrMemoView>(QStringLiteral("Fecha"));
    fecha->setBounds(width - 120, 6, 120, 14);
    fecha->font = fontDef("Times New Roman", 10);
    fecha->align = TfrHAlign::Right;
    fecha->format = QStringLiteral("dd/mm/yyyy");
    fecha->setText(QStringLiteral("[DATE]"));
    auto* hora = page->create<TfrMemoView>(QStringLiteral("Hora"));
    hora->setBounds(width - 120, 22, 120, 14);
    hora->font = fontDef("Times New Roman", 10);
    hora->align = TfrHAlign::Right;
    hora->setText(QStringLiteral("[TIME]"));
    auto* line1 = page->create<TfrLineView>(QStringLiteral("Line1"));
    line1->setBounds(0, 46, width, 0);

    // The footer sits low on the design page so that generated bands grow below the header
    // without reaching it.
    const double footerTop = page->printableHeight() - 30;
    auto* footer = page->create<TfrBandView>(QStringLiteral("Footer"), btPageFooter);
    footer->setBounds(0, footerTop, width, 25);
    auto* line2 = page->create<TfrLineView>(QStringLiteral("Line2"));
    line2->setBounds(0, footerTop + 2, width, 0);
    auto* pagina = page->create<TfrMemoView>(QStringLiteral("Pagina"));
    pagina->setBounds(width - 120, footerTop + 6, 120, 14);
    pagina->font = fontDef("Arial", 9);
    pagina->align = TfrHAlign::Right;
    pagina->setText(QStringLiteral("Página [PAGE#]"));
}

void TFRBaseReport::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // The event comes both when the window gains and when it loses activation; only the gain
    // counts.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

// Puts the zoom back to 100% on every activation, so a zoom chosen earlier doesn't outlast a
// switch to another window.
void TFRBaseReport::FormActivate()
{
    frSpeedButton2->setChecked(true);
    AAjustar->Execute();
}

void TFRBaseReport::Mostrar()
{
    if (!Reporte->PrepareReport()) return;
    Reporte->ShowPreparedReport(this);
    // The dialog runs modally only if the report still uses this window's preview. When a
    // different one has been set, ShowPreparedReport() is all that happens here.
    if (Reporte->preview() == frPreview1) exec();
}

bool TFRBaseReport::Imprimir(const QString& Paginas, int Copias)
{
    // Printing isn't tried when the preparation fails; the answer is true only if both succeed.
    return Reporte->PrepareReport() && Reporte->PrintPreparedReport(Paginas, Copias);
}

void TFRBaseReport::ASetPrinterExecute()
{
    // The preview prints on the report's own printer, so a new choice reaches both.
    frPreview1->printerSetup();
}

// Limits the listing to N records, as SetRange() reads them. Call it after SetEntity(): without an
// entity the number is only stored. The range goes to the first master band with a dataset;
// continuation bands have none and are passed over.
void TFRBaseReport::SetCount(int N)
{
    FCount = N;
    if (!GetEntity()) return;
    TfrPage* page = Reporte->page(0);
    if (!page) return;
    for (TfrBandView* band : page->bands()) {
        if (band->bandType != btMasterData || band->dataSetName.isEmpty()) continue;
        SetRange(Reporte->findDataSet(band->dataSetName), N);
        return;
    }
}

// With N = 0 the dataset runs from its first record to its last. Otherwise it starts at the
// current one and the sign is ignored: 1 or -1 prints just that record, 3 or -3 prints three from
// there on.
void TFRBaseReport::SetRange(TfrDBDataSet* ds, int N)
{
    if (!ds) return;
    if (N != 0) {
        ds->rangeBegin = RangeBegin::rbCurrent;
        ds->rangeEnd = std::abs(N) == 1 ? RangeEnd::reCurrent : RangeEnd::reCount;
        ds->rangeEndCount = std::abs(N);
    } else {
        ds->rangeBegin = RangeBegin::rbFirst;
        ds->rangeEnd = RangeEnd::reLast;
        ds->rangeEndCount = 0;
    }
}

// ---------------------------------------------------------------- generic listing

TDataEntity* TFRBaseReport::GetEntity() const { return FDEBands.empty() ? nullptr : FDEBands.front()->Entity(); }

// Takes the generated listing off the page, with its datasets, and leaves the header and footer.
// It also works before Reporte exists or when the report has no page.
void TFRBaseReport::removeGeneratedBands()
{
    TfrPage* page = Reporte ? Reporte->page(0) : nullptr;
    for (TDEBandView* band : FDEBands) {
        band->SetEntity(nullptr);
        // Views placed in the band go with it.
        if (page) {
            // The views are gathered first, because removing one while walking objects() would
            // change the list under the loop. A view belongs to the band when its top lies from
            // the band's top up to, but not including, its bottom.
            std::vector<TfrView*> inside;
            for (const auto& o : page->objects())
                if (o->kind() != TfrViewKind::Band && o->top >= band->top && o->top < band->top + band->height)
                    inside.push_back(o.get());
            for (TfrView* v : inside) page->remove(v);
            page->remove(band);
        }
    }
    // The pointers are dropped because the page that owned the bands has removed them.
    FDEBands.clear();
}

void TFRBaseReport::SetEntity(TDataEntity* Value)
{
    // A new entity replaces the listing of the previous one instead of stacking below it.
    removeGeneratedBands();
    // A null entity therefore just clears the listing.
    if (!Value || Reporte->pageCount() < 1) return;
    TfrView* header = Reporte->page(0)->findObject(QStringLiteral("Header"));
    // With the standard header, at 0 and 50 high, the first band starts at 60.
    const double top = header ? header->top + header->height + 10 : 10;
    TDEBandView* band = NewDEBand(top);
    band->bandType = btMasterData;
    // The entity has to be bound before SetUpBand(), which reads the fields from it.
    band->SetEntity(Value);
    frGlobalVariables().set(QStringLiteral("Titulo"), Value->NombreEntidad(false));
    SetUpBand(band);
}

// Adds an empty band at Top. The page owns it and FDEBands only refers to it, in order of
// creation, so the front one is the main band that GetEntity() asks. The serial goes on counting
// after bands are removed, so names aren't reused.
TDEBandView* TFRBaseReport::NewDEBand(double Top)
{
    auto band = std::make_unique<TDEBandView>(this);
    band->setName(QStringLiteral("DEBand%1").arg(++FBandSerial));
    band->setBounds(0, Top, 0, 20);
    band->flags = 61;
    auto* raw = static_cast<TDEBandView*>(Reporte->page(0)->add(std::move(band)));
    FDEBands.push_back(raw);
    return raw;
}

// Lists the visible data fields of the query by name, leaving out other kinds such as calculated
// ones. The null object marks a plain field; an element with an object stands for a nested entity,
// for which SetUpBand() makes a band.
void TFRBaseReport::SetUpElements(TDataEntity* Entity, TReportElements& List)
{
    List.clear();
    if (!Entity || !Entity->Query) return;
    for (int i = 0, n = Entity->Query->FieldCount(); i < n; ++i) {
        const Field& f = Entity->Query->Fields(i);
        if (f.Kind() == FieldKind::Data && f.Visible()) List.append({f.FieldName(), nullptr});
    }
}

// Turns the element list into bands, calling itself for nested entities. With the elements A, B, a
// nested entity and C, Band prints A and B, a child band prints the nested entity, and a
// continuation band below it prints C. The variable current is the band that takes the next field.
void TFRBaseReport::SetUpBand(TDEBandView* Band)
{
    TReportElements list;
    SetUpElements(Band->Entity(), list);
    TDEBandView* current = Band;
    for (int i = 0; i < list.size(); ++i) {
        const TReportElement& line = list[i];
        if (line.object) {
            auto* nested = qobject_cast<TDataEntity*>(line.object);
            if (!nested) continue;
            TDEBandView* child = NewDEBand(current->top + current->height + 10);
            // Only three levels exist: below a master comes a detail, and anything deeper is a
            // subdetail.
            child->bandType = Band->bandType == btMasterData ? btDetailData : btSubDetailData;
            child->SetEntity(nested);
            SetUpBand(child);
            if (i + 1 < list.size()) {
                // The continuation prints the parent's fields without walking its rows again.
                TDEBandView* next = NewDEBand(child->top + child->height + 10);
                next->bandType = Band->bandType;
                // FEntity is set directly because SetEntity() would add a dataset, and with it a
                // second pass over the rows.
                next->FEntity = Band->Entity();
                current = next;
            }
            continue;
        }
        if (!Band->Entity() || !Band->Entity()->Query) continue;
        // A name the query doesn't have is skipped. The returned band may be a new one, so later
        // fields must go to it.
        if (Field* field = Band->Entity()->Query->FindField(line.name)) current = SetUpElement(current, field);
    }
}

// Makes the view the band's current one and grows the band in steps of 10 until it ends more than
// 10 below the view's top. A band at 60 with height 20 and a view at 70 ends at 80, which isn't
// enough, so its height becomes 30.
void TFRBaseReport::place(TDEBandView* Band, TfrView* View)
{
    while (Band->top + Band->height <= View->top + 10) Band->height += 10;
    View->flags = 11;
    Band->FCurrentView = View;
}

// Adds one field to the listing and returns the band where the next one belongs. Blob and memo
// fields get a band of their own with a rich view; other fields are joined as text in the band's
// current memo.
TDEBandView* TFRBaseReport::SetUpElement(TDEBandView* Band, Field* Field)
{
    TDataEntity* entity = Band->Entity();
    TfrPage* page = Reporte->page(0);
    if (!entity || !page) return Band;
    const double y = (Band->FCurrentView ? Band->FCurrentView->top : Band->top) + 10;
    // References have the form [entity.query."field"], for example [Clientes.Query1."Nombre"].
    const QString prefix = QLatin1Char('[') + entity->objectName() + QLatin1Char('.') + entity->Query->Name() + QLatin1Char('.');
    auto ref = [&](const QString& field) { return prefix + QLatin1Char('"') + field + QStringLiteral("\"]"); };

    const FieldType type = Field->DataType();
    if (type == FieldType::Blob || type == FieldType::Memo || type == FieldType::FmtMemo) {
        TDEBandView* band = NewDEBand(Band->top + Band->height + 10);
        band->bandType = Band->bandType;
        band->FEntity = entity;
        auto* rich = page->create<TfrRichView>();
        // The view ends at 5/18 of the page width: on a width of 720 that is 200, so it is 180
        // wide from its left edge at 20.
        rich->setBounds(20, band->top, std::trunc(page->widthValue() * 5.0 / 18.0) - 20, 10);
        rich->memo = QStringList{ref(Field->FieldName())};
        place(band, rich);
        return band;
    }

    TfrView* memo = Band->FCurrentView;
    // After a rich view the current view isn't a text, so a new memo starts 10 below it.
    if (!memo || memo->kind() != TfrViewKind::Text) {
        memo = page->create<TfrMemoView>();
        memo->setBounds(20, y, 20, 10);
        // The memo starts with one empty line, so there is always a last line to look at, and an
        // empty one means free for the next field.
        memo->memo = QStringList{QString()};
        place(Band, memo);
    }
    QString text = Field->DisplayName() + QStringLiteral(": ") + ref(Field->FieldName());
    const int last = int(memo->memo.size()) - 1;

    TEntityLookup* lookup = nullptr;
    for (int i = 0; i < entity->getLCount() && !lookup; ++i) {
        TEntityLookup* l = entity->getLData(i);
        // A lookup belongs to the field when its main field has the same name, ignoring case. The
        // first match ends the search.
        if (l && l->getFieldName(TLookupMember::lmMain, TLookupMember::lmMain).compare(Field->FieldName(), Qt::CaseInsensitive) == 0)
            lookup = l;
    }
    if (lookup) {
        text += QStringLiteral(" - ") + ref(lookup->getFieldName(TLookupMember::lmMain, TLookupMember::lmChild));
        if (memo->memo[last].isEmpty())
            memo->memo[last] = text;
        else
            memo->memo.append(text);
        // A lookup field keeps a line to itself, so an empty one is opened for what follows. Plain
        // A and B, lookup C and plain D give three lines: A and B together, C with its
        // description, and D.
        memo->memo.append(QString());
    } else {
        if (!memo->memo[last].isEmpty()) text = memo->memo[last] + QStringLiteral("    ") + text;
        memo->memo[last] = text;
    }
    return Band;
}

// ---------------------------------------------------------------- broker

namespace {

TDEReportBroker*& installedReportBroker()
{
    static TDEReportBroker* installed = nullptr;
    return installed;
}

}  // namespace

TDEReportBroker& ReportBroker()
{
    if (TDEReportBroker* b = installedReportBroker()) return *b;
    static TDEReportBroker* broker = new TDEReportBroker();  // lives as long as the process
    return *broker;
}

// Passing nullptr brings the default broker back. The previous broker is handed back, not deleted,
// and is never null because ReportBroker() creates the default when none is installed.
TDEReportBroker* SetReportBroker(TDEReportBroker* Broker)
{
    TDEReportBroker* previous = &ReportBroker();
    installedReportBroker() = Broker;
    return previous;
}

namespace {

// A text the broker keeps: class names are often literals in a module's own memory, which goes
// with the module while other modules' reports of that entity stay registered.
QString ownCopy(const QString& s) { return QString(s.constData(), s.size()); }

}  // namespace

// The name has to match exactly, case included. Entries are allocated one by one, so the pointer
// survives the adding of others and ends only when its own entry is erased.
TDEReportBroker::TReportData* TDEReportBroker::find(const QString& ClEntidad) const
{
    for (const auto& e : FClases)
        if (e->Entidad == ClEntidad) return e.get();
    return nullptr;
}

const TDEReportBroker::TReportData* TDEReportBroker::entry(const QString& ClEntidad) const { return find(ClEntidad); }

// Registers a report class under its entity and report name. An entity with one report name keeps
// it in Ultimo alone; a second name creates the Reportes list, which then holds one class per
// name. Ultimo stays the highest version of all, and an equal or lower version of a known name is
// ignored.
void TDEReportBroker::addClass(TDEReportClass NuevaClase)
{
    if (!NuevaClase) return;
    TReportData* e = find(NuevaClase->ClaseEntidad());
    if (!e) {
        auto entry = std::make_unique<TReportData>();
        entry->Entidad = ownCopy(NuevaClase->ClaseEntidad());
        entry->Ultimo = NuevaClase;
        FClases.push_back(std::move(entry));
        return;
    }
    const QString nombre = NuevaClase->Nombre();
    if (!e->Reportes) {
        if (e->Ultimo->Nombre() == nombre) {
            if (NuevaClase->Version() > e->Ultimo->Version()) {
                // The preselection stands for a report name, so it moves on to the newer class of
                // that name.
                if (e->PreSel == e->Ultimo) e->PreSel = NuevaClase;
                e->Ultimo = NuevaClase;
            }
            return;
        }
        e->Reportes = std::make_unique<TReportList>();
        // The report known so far goes in first, which keeps the list in the order the names were
        // registered; getReport() takes the front one for ruOlder.
        e->Reportes->append({ownCopy(e->Ultimo->Nombre()), e->Ultimo});
    } else {
        for (auto& line : *e->Reportes) {
            if (line.first != nombre) continue;
            if (NuevaClase->Version() > line.second->Version()) {
                if (e->PreSel == line.second) e->PreSel = NuevaClase;
                // Ultimo has to move when it is the class being replaced, as well as when the new
                // version beats it.
                if (e->Ultimo == line.second || NuevaClase->Version() > e->Ultimo->Version()) e->Ultimo = NuevaClase;
                line.second = NuevaClase;
            }
            return;
        }
    }
    e->Reportes->append({ownCopy(nombre), NuevaClase});
    // On a tie the earlier class stays the newest.
    if (NuevaClase->Version() > e->Ultimo->Version()) e->Ultimo = NuevaClase;
}

// Removes the class with the same entity, name and version; the pointer itself isn't compared. A
// class already replaced by a newer version is no longer registered, so removing it changes
// nothing.
void TDEReportBroker::removeClass(TDEReportClass ClaseABorrar)
{
    if (!ClaseABorrar) return;
    TReportData* e = find(ClaseABorrar->ClaseEntidad());
    if (!e) return;
    const QString nombre = ClaseABorrar->Nombre();
    const double version = ClaseABorrar->Version();
    // Erases the whole entry and destroys what e points to, so each call is followed by a return.
    auto dropEntry = [&] {
        for (auto it = FClases.begin(); it != FClases.end(); ++it)
            if (it->get() == e) {
                FClases.erase(it);
                return;
            }
    };
    if (!e->Reportes) {
        if (e->Ultimo->Nombre() == nombre && e->Ultimo->Version() == version) dropEntry();
        return;
    }
    TDEReportClass removed = nullptr;
    int index = -1;
    for (int i = 0; i < e->Reportes->size(); ++i)
        if (e->Reportes->at(i).first == nombre) {
            index = i;
            break;
        }
    if (index >= 0) {
        if (e->Reportes->at(index).second->Version() != version) return;
        // The class is remembered before its line goes, to be checked against PreSel and Ultimo
        // below.
        removed = e->Reportes->at(index).second;
        e->Reportes->removeAt(index);
    } else if (e->Ultimo->Nombre() == nombre && e->Ultimo->Version() == version) {
        removed = e->Ultimo;
    } else {
        return;
    }
    if (e->Reportes->isEmpty()) {
        // No class is left for the entity: the entry goes rather than keep the removed one.
        dropEntry();
        return;
    }
    // Without a preselection, ruSelect asks the user again.
    if (e->PreSel == removed) e->PreSel = nullptr;
    if (e->Ultimo == removed) {
        // The highest version left takes over (the first listed on a tie).
        TDEReportClass best = nullptr;
        for (const auto& line : *e->Reportes)
            if (!best || line.second->Version() > best->Version()) best = line.second;
        e->Ultimo = best;
    }
}

// Creates a report for the entity. A single report, or ruNewest, gives the highest version;
// ruOlder gives the first name registered, whatever its version; ruSelect gives the preselected
// one or asks. With no entry, the plain base report is created if FPrintAllways is set, otherwise
// the answer is null and the caller has to check for it.
std::unique_ptr<TFRBaseReport> TDEReportBroker::getReport(const QString& ClEntidad, TReportUse Usar)
{
    if (TReportData* e = find(ClEntidad)) {
        if (!e->Reportes || Usar == TReportUse::ruNewest) return e->Ultimo->Create();
        if (Usar == TReportUse::ruOlder) return e->Reportes->front().second->Create();
        if (Usar == TReportUse::ruSelect) {
            if (e->PreSel) return e->PreSel->Create();
            return ElegirInforme(*e->Reportes);
        }
    }
    if (FPrintAllways) return TFRBaseReport::StaticClass()->Create();
    return nullptr;
}

int TDEReportBroker::reportCount(const QString& ClEntidad) const
{
    const TReportData* e = find(ClEntidad);
    if (!e) return 0;
    return e->Reportes ? int(e->Reportes->size()) : 1;
}

// Lists the names in registration order. The target is emptied first, so an unknown entity leaves
// it empty.
void TDEReportBroker::reportNames(const QString& ClEntidad, QStringList* Names) const
{
    if (!Names) return;
    Names->clear();
    const TReportData* e = find(ClEntidad);
    if (!e) return;
    if (!e->Reportes) {
        Names->append(e->Ultimo->Nombre());
        return;
    }
    for (const auto& line : *e->Reportes) Names->append(line.first);
}

// Sets the report that ruSelect creates without asking. The old choice is cleared first, so a name
// that isn't registered for the entity removes the preselection.
void TDEReportBroker::setDefault(const QString& ClEntidad, const QString& Informe)
{
    TReportData* e = find(ClEntidad);
    if (!e) return;
    e->PreSel = nullptr;
    // Ultimo is compared first because it is the only report when there is no list.
    if (Informe == e->Ultimo->Nombre()) {
        e->PreSel = e->Ultimo;
        return;
    }
    if (!e->Reportes) return;
    for (const auto& line : *e->Reportes)
        if (line.first == Informe) {
            e->PreSel = line.second;
            return;
        }
}

int TDEReportBroker::GetCCount() const
{
    int n = 0;
    for (const auto& e : FClases) n += e->Reportes ? int(e->Reportes->size()) : 1;
    return n;
}

// Treats the reports of all entities as one sequence, with the same count per entity as
// GetCCount(). If three entities have 2, 1 and 3 reports, index 3 drops to 1, then to 0, and picks
// the first report of the third. An index out of range gives null.
TDEReportClass TDEReportBroker::GetClass(int Index) const
{
    if (Index < 0) return nullptr;
    for (const auto& e : FClases) {
        const int n = e->Reportes ? int(e->Reportes->size()) : 1;
        if (Index < n) return e->Reportes ? e->Reportes->at(Index).second : e->Ultimo;
        Index -= n;
    }
    return nullptr;
}

QString TDEReportBroker::GetREntity(int Index) const
{
    return Index >= 0 && Index < GetECount() ? FClases[Index]->Entidad : QString();
}

std::unique_ptr<TFRBaseReport> TDEReportBroker::ElegirInforme(TReportList& Lista)
{
    // With no active window the dialog simply has no parent.
    TSelReportForm form(QApplication::activeWindow());
    return form.Seleccionar(Lista);
}
