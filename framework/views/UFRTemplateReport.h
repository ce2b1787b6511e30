#pragma once
// TFRTemplateReport: the base of designed reports. A designed definition names its report
// datasets and bands after entity classes (a band "Paciente" or "Paciente_2") and writes its
// field references with the class name and "Query" ([Paciente.Query."NOMBRE"]). When a
// document begins, the bands are bound to the live instances reachable from the bound entity
// (its parents, filter children and lookups) and the references are resolved to them as the
// views print; the loaded definition keeps its texts, band data sets and visibility, so a
// report prepared again follows the entities as they are then.

#include "entityviews_export.h"

#include "framework/views/UFRBaseReport.h"

#include <QHash>
#include <map>

class ENTITYVIEWS_EXPORT TFRTemplateReport : public TFRBaseReport {
    Q_OBJECT
    QX_REPORT_CLASS(TFRTemplateReport, TFRBaseReport)
public:
    TFRTemplateReport();
    ~TFRTemplateReport() override;

    static QString Nombre() { return QStringLiteral("Informe"); }

    void SetEntity(TDataEntity* Value) override;
    TDataEntity* GetEntity() const override { return FEntity; }

    virtual void FillBandTemplate(qx::TfrBandView* Band);
    virtual TDataEntity* FindEntity(TDataEntity* Entity, const QString& Name, TDataEntity* Exclude, bool Children,
                                    TDataEntity* From);
    // The custom header as rich text bytes packed two to a character; empty here.
    virtual QString CabeceraPersonalizada() { return {}; }

    static bool NameMatches(const QString& A, const QString& B);

    // A text with its class-named references turned into those of the entities bound at the
    // last document start.
    QString ResolvedText(const QString& text) const;

    // Replaces the definition with a designed one (JSON bytes, a file or a resource path);
    // what the window remembers of the previous definition is dropped.
    void LoadDefinition(const QByteArray& json);
    void LoadDefinitionFile(const QString& fileName);

protected:
    void initialize() override;
    void showEvent(QShowEvent* e) override;
    virtual void FormShow();
    virtual void ReporteBeginDoc();
    // The lines a view is about to print, with the references resolved; descendants that
    // change them call this first.
    virtual void ReporteEnterRect(QStringList& memo, qx::TfrView& view);
    // Finds the report dataset as a document start would bind it, so that Cuantos works
    // before the first run and after a rebinding.
    void SetCount(int N) override;

    TDataEntity* FEntity = nullptr;

private:
    struct LoadedBand {
        QString dataSetName;
        bool visible = true;
    };
    void buildTemplateDefinition();
    void bindBands();
    void forgetLoaded();
    void rememberLoaded();
    qx::IReportData* dataFor(qx::TfrDBDataSet* ds, TDataEntity* e);

    std::map<qx::TfrBandView*, LoadedBand> FLoaded;
    std::map<qx::TfrDBDataSet*, std::unique_ptr<qx::DataSetReportData>> FData;
    std::vector<std::unique_ptr<qx::DataSetReportData>> FRetired;
    QList<QPair<QString, QString>> FReplace;  // (from, to), no regard to case
};
