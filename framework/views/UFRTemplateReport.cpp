/*
 * Binds a designed report to live entities and rewrites its field references as it prints.
 * SetEntity and the start of a document both go through bindBands, which puts the bands back as
 * loaded and passes each to FillBandTemplate. That method searches the entity graph with
 * FindEntity, connects a dataset through dataFor and notes text pairs in FReplace, which
 * ReporteEnterRect applies later. FLoaded remembers the bands as designed, while FData and
 * FRetired own the adapters that the datasets point at.
 */
#include "framework/views/UFRTemplateReport.h"

#include "framework/core/UDataEntity.h"
#include "framework/core/URelatedDataEntity.h"

#include "platform/ui/Rtf.h"

#include <QShowEvent>

using namespace qx;

QX_DEFINE_REPORT_CLASS(TFRTemplateReport)

TFRTemplateReport::TFRTemplateReport() = default;
TFRTemplateReport::~TFRTemplateReport() = default;

void TFRTemplateReport::initialize()
{
    // The base goes first, because buildTemplateDefinition adds its views to a page that already
    // has the base's header and footer.
    TFRBaseReport::initialize();
    buildTemplateDefinition();
    Reporte->OnBeginDoc = [this](TfrReport&) { ReporteBeginDoc(); };
    Reporte->OnEnterRect = [this](QStringList& memo, TfrView& view) { ReporteEnterRect(memo, view); };
}

void TFRTemplateReport::ReporteEnterRect(QStringList& memo, TfrView& view)
{
    if (FReplace.isEmpty() || view.kind() == TfrViewKind::Band) return;
    for (QString& line : memo) line = ResolvedText(line);
}

void TFRTemplateReport::buildTemplateDefinition()
{
    // The base's header and footer stay; a master band with a sample field and the custom
    // header go between them.
    TfrPage* page = Reporte->page(0);
    const double width = page->printableWidth();
    auto* rich = page->create<TfrRichView>(QStringLiteral("RichCabecera"));
    // With a printable width of 700 the header spans 50 to 570, which leaves 130 free on the
    // right.
    rich->setBounds(50, 30, width - 180, 14);
    auto* master = page->create<TfrBandView>(QStringLiteral("MasterData1"), btMasterData);
    master->setBounds(0, 70, width, 20);
    // A name that begins with "[" tells FillBandTemplate that no dataset is chosen, so it looks
    // for one named after the entity's class.
    master->dataSetName = QStringLiteral("[None]");
    auto* campo = page->create<TfrMemoView>(QStringLiteral("Campo"));
    campo->setBounds(20, 73, 200, 14);
    campo->font.family = QStringLiteral("Arial");
    campo->setText(QStringLiteral("[\"Campo\"]"));
}

void TFRTemplateReport::LoadDefinition(const QByteArray& json)
{
    Reporte->loadFromJson(json);
    forgetLoaded();
}

void TFRTemplateReport::LoadDefinitionFile(const QString& fileName)
{
    Reporte->loadFromFile(fileName);
    forgetLoaded();
}

// The datasets let go of their adapters before FData.clear() destroys them. FLoaded is keyed by
// band address, so entries of the former definition must not be taken for bands of the new one.
// Nothing is bound here: that waits for the next SetEntity or document start.
void TFRTemplateReport::forgetLoaded()
{
    for (auto& [ds, data] : FData) ds->setData(nullptr);
    FData.clear();
    FRetired.clear();
    FLoaded.clear();
    FReplace.clear();
}

// Records a band only the first time it is seen. bindBands and FillBandTemplate change the name
// and visibility afterwards, and a second recording would take those changes for the design.
void TFRTemplateReport::rememberLoaded()
{
    for (int p = 0; p < Reporte->pageCount(); ++p)
        for (TfrBandView* band : Reporte->page(p)->bands())
            if (!FLoaded.count(band)) FLoaded[band] = {band->dataSetName, band->visible};
}

void TFRTemplateReport::SetEntity(TDataEntity* Value)
{
    // A null value is ignored and the entity bound before stays.
    if (!Value) return;
    if (FEntity && Reporte->page(0)) {
        rememberLoaded();
        for (TfrBandView* band : Reporte->page(0)->bands()) band->dataSetName = QStringLiteral("[None]");
    }
    // No run is under way: the datasets let go of the previous instance's data.
    for (auto& [ds, data] : FData) ds->setData(nullptr);
    // FRetired is emptied here and in forgetLoaded, not in bindBands, which also runs while a
    // document is starting.
    FData.clear();
    FRetired.clear();
    FEntity = Value;
    // Bound now as well, so that the report finds the data on the caller's rows when it starts
    // and puts them back there when it ends.
    bindBands();
}

void TFRTemplateReport::SetCount(int N)
{
    FCount = N;
    if (!FEntity || !Reporte->page(0)) return;
    rememberLoaded();
    for (TfrBandView* band : Reporte->page(0)->bands()) {
        // The loaded name is read, not the current one, which an earlier binding may have
        // replaced. Only the first master band of page 0 with a name counts. A band "Paciente_2"
        // loaded with "[None]" leads to the entity of class "Paciente" and so to the dataset
        // "Paciente".
        const QString name = FLoaded[band].dataSetName;
        if (band->bandType != btMasterData || name.isEmpty()) continue;
        TfrDBDataSet* ds = nullptr;
        if (!name.startsWith(QLatin1Char('[')))
            ds = Reporte->findDataSet(name);
        else if (TDataEntity* e = FindEntity(FEntity, band->Name(), nullptr, true, nullptr))
            ds = Reporte->findDataSet(e->ClaseEntidad());
        SetRange(ds, N);
        return;
    }
}

void TFRTemplateReport::showEvent(QShowEvent* e)
{
    TFRBaseReport::showEvent(e);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window, and need no new title.
    if (!e->spontaneous()) FormShow();
}

void TFRTemplateReport::FormShow()
{
    if (FEntity) setWindowTitle(QStringLiteral("Presentación preliminar - %1").arg(FEntity->NombreEntidad(false)));
}

bool TFRTemplateReport::NameMatches(const QString& A, const QString& B)
{
    // A is the class and B the band name, compared with regard to case. For A "Paciente",
    // "Paciente_2" matches because the character at index 8 is "_", but "Pacientes" does not.
    return A == B || (B.startsWith(A) && B.size() > A.size() && B.at(A.size()) == QLatin1Char('_'));
}

QString TFRTemplateReport::ResolvedText(const QString& text) const
{
    QString out = text;
    for (const auto& [from, to] : FReplace)
        if (out.contains(from, Qt::CaseInsensitive)) out.replace(from, to, Qt::CaseInsensitive);
    return out;
}

// Reuses the adapter while the query and the "object.query" name are unchanged, so binding again
// for the same entity keeps the dataset's data. The caller gets a plain pointer; FData remains the
// owner. The entity must have a Query.
IReportData* TFRTemplateReport::dataFor(TfrDBDataSet* ds, TDataEntity* e)
{
    auto& data = FData[ds];
    const QString name = e->objectName() + QLatin1Char('.') + e->Query->Name();
    if (!data || data->dataSet() != e->Query.get() || data->name() != name) {
        // The run under way may have noted the old one's row: it lives until the next binding.
        if (data) FRetired.push_back(std::move(data));
        data = std::make_unique<DataSetReportData>(name, static_cast<DataSource*>(e->Source.get()));
    }
    return data.get();
}

void TFRTemplateReport::ReporteBeginDoc()
{
    if (!FEntity) return;
    // Bound again although SetEntity did it, since parents, children and lookups may have changed
    // in between.
    bindBands();
    TfrView* header = Reporte->page(0) ? Reporte->page(0)->findObject(QStringLiteral("RichCabecera")) : nullptr;
    const QString custom = CabeceraPersonalizada();
    // A loaded definition may have no view of this name, or one of another kind, so the kind is
    // checked before the cast. An empty custom header leaves the designed text in place.
    if (header && header->kind() == TfrViewKind::RichText && !custom.isEmpty())
        static_cast<TfrRichView*>(header)->loadRtf(UnpackBytesFromString(custom));
}

void TFRTemplateReport::bindBands()
{
    // Every run starts from the definition as loaded.
    rememberLoaded();
    // Walk the bands that exist now: a descendant may have removed some since.
    for (int p = 0; p < Reporte->pageCount(); ++p)
        for (TfrBandView* band : Reporte->page(p)->bands()) {
            // FillBandTemplate returns at once on a hidden band. Without this restoring, a band
            // hidden in one run for want of its entity would stay hidden when the entity is there
            // again.
            const LoadedBand& loaded = FLoaded[band];
            band->dataSetName = loaded.dataSetName;
            band->visible = loaded.visible;
        }
    // FillBandTemplate appends to this list, so pairs of the previous binding would otherwise pile
    // up and be applied first.
    FReplace.clear();

    frGlobalVariables().set(QStringLiteral("Titulo"), FEntity->NombreEntidad(false));
    for (int p = 0; p < Reporte->pageCount(); ++p)
        for (TfrBandView* band : Reporte->page(p)->bands()) {
            FillBandTemplate(band);
            // Covers both bands designed as hidden and those that FillBandTemplate has just
            // hidden.
            if (!band->visible) band->dataSetName = QStringLiteral("[None]");
        }
}

void TFRTemplateReport::FillBandTemplate(TfrBandView* Band)
{
    if (!Band || !Band->visible || Band->Name() == QLatin1String("Header") || Band->Name() == QLatin1String("Footer"))
        return;
    TDataEntity* e = nullptr;
    // Whatever happens on the way, a data band shows exactly when its entity was found.
    struct Finish {
        TfrBandView* band;
        // Held by reference, so the destructor sees the final value of e on an early return as
        // well as at the end.
        TDataEntity*& found;
        ~Finish()
        {
            const int t = band->bandType;
            band->visible = !(t == btMasterData || t == btDetailData || t == btSubDetailData) || found != nullptr;
        }
    } finish{Band, e};
    e = FindEntity(FEntity, Band->Name(), nullptr, true, nullptr);
    if (!e) return;
    if (Band->dataSetName.startsWith(QLatin1Char('['))) {
        if (TfrDBDataSet* ds = Reporte->findDataSet(e->ClaseEntidad())) {
            ds->setData(dataFor(ds, e));
            Band->dataSetName = ds->Name();
        }
    } else if (TfrDBDataSet* ds = Reporte->findDataSet(Band->dataSetName)) {
        ds->setData(dataFor(ds, e));
    }
    // The bracket and the dot delimit the class name: "[Paciente." becomes "[Paciente1." for an
    // object named Paciente1, while "[Pacientes." is left alone.
    const QString from = QLatin1Char('[') + e->ClaseEntidad() + QLatin1Char('.');
    const QString to = QLatin1Char('[') + e->objectName() + QLatin1Char('.');
    if (from.compare(to, Qt::CaseInsensitive) != 0) FReplace.append({from, to});
    if (e->Query->Name().compare(QLatin1String("Query"), Qt::CaseInsensitive) != 0)
        FReplace.append({QStringLiteral(".Query."), QLatin1Char('.') + e->Query->Name() + QLatin1Char('.')});
}

// Depth-first search in the order entity, parent, main children, lookups; the first match wins.
// Exclude is the entity the search came from, which keeps it from turning back, and From is the
// child it climbed up from. A null Exclude marks the outermost call.
TDataEntity* TFRTemplateReport::FindEntity(TDataEntity* Entity, const QString& Name, TDataEntity* Exclude,
                                           bool Children, TDataEntity* From)
{
    if (!Entity || Name.isEmpty()) return nullptr;
    if (NameMatches(Entity->ClaseEntidad(), Name)) return Entity;
    if (auto* related = qobject_cast<TRelatedDataEntity*>(Entity)) {
        TRelatedDataEntity* parent = related->ParentEntity();
        if (parent && parent != Exclude)
            if (TDataEntity* hit = FindEntity(parent, Name, Entity, true, Entity)) return hit;
        if (Children)
            for (int i = 0, n = related->GetChildCount(TEntityType::etMain); i < n; ++i) {
                TRelatedDataEntity* child = related->GetChild(TEntityType::etMain, i);
                if (!child || child == From) continue;
                // After climbing from an entity, its siblings of the same class are passed over
                // too, not just the entity itself.
                if (Exclude && child->ClaseEntidad() == Exclude->ClaseEntidad()) continue;
                if (TDataEntity* hit = FindEntity(child, Name, Entity, true, nullptr)) return hit;
            }
    }
    // Lookups are followed from the starting entity only. A looked-up entity is searched with
    // Children false: itself and its parent, but not its own children.
    if (!Exclude)
        for (int i = 0; i < Entity->getLCount(); ++i)
            if (TEntityLookup* l = Entity->getLData(i))
                if (TDataEntity* hit = FindEntity(l->getEntity(TLookupMember::lmChild), Name, Entity, false, nullptr))
                    return hit;
    return nullptr;
}
