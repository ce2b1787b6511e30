#pragma once
// The chart controls bound to dataset fields through field links: a chart in a BLOB column
// (TDBOdontograma, and the chart editor over it, TDBOdontogramaDinamico), a service's two
// records in one text column (TDBPrestacion), one record in a text column
// (TDBModeloPrestacion), one service row's operation in a read-only chart
// (TDBViewOdontograma) and a row's faces in five check boxes (TDBCarasCheck).
//
// Showing a field never marks it modified and never throws into the dataset: a damaged chart
// shows what could be read (logged once per row), a record that does not parse draws nothing.

#include "dentalcharts_export.h"
#include "dental/charts/OdontogramaDinamico.h"
#include "platform/db/DataSource.h"

#include <QCheckBox>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

namespace qx {
class Field;
}

// An operation that stands for a service row stored in its own table; charts leave these out
// of their blob.
class DENTALCHARTS_EXPORT TDBOperacion : public TOperacion {
public:
    using TNeedDienteEvent = std::function<void(TDBOperacion& Sender, int Numero, TDiente*& Diente)>;

    static std::unique_ptr<TOperacion> Create();
    TOperacionClass ClassType() const override { return &TDBOperacion::Create; }

    using TOperacion::Load;
    using TOperacion::Save;
    // TOperacion::Load, then each tooth replaced by the one OnNeedDiente gives for its number.
    void Load(const QString& s) override;
    // A string field's record; null, missing and other kinds of field change nothing.
    virtual void Load(const qx::Field* field);
    // The record into a string or memo field that can be modified.
    virtual void Save(qx::Field* field) const;
    // No teeth, no regions, no text, otNinguna.
    virtual void Clear();

    TNeedDienteEvent OnNeedDiente;
};

// A patient's chart in a field: a BLOB column byte for byte, any other column as one Latin-1
// character per byte.
class DENTALCHARTS_EXPORT TDBOdontograma : public TOdontograma {
    Q_OBJECT
public:
    explicit TDBOdontograma(QWidget* parent = nullptr);
    ~TDBOdontograma() override;

    qx::DataSource* DataSource() const { return FDataLink.GetDataSource(); }
    void SetDataSource(qx::DataSource* s);
    QString DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name);
    qx::FieldLink& DataLink() { return FDataLink; }

    void SetOperacion(int i, std::unique_ptr<TOperacion> op) override;
    // True for service operations, except while copying (Assign, SaveToStream, LoadFromStream).
    bool SkipOperacion(TOperacion& op) override;
    bool ClearDiente(const TDiente* d) override;
    bool Clear() override;
    TOperacion* AddOperacion(const TOperacion& op) override;
    void Save(QIODevice* stream) override;
    void Assign(const QObject* source) override;

    // Every operation, service operations included.
    void SaveToStream(QIODevice* stream);
    qx::dental::ChartLoadReport LoadFromStream(QIODevice* stream);
    void SetSize(int w, int h) { resize(w, h); }
    QString ControlName() const { return objectName(); }
    // An OnNeedDiente handler: the chart's tooth of that number.
    void GetDienteForOp(TDBOperacion& Sender, int Numero, TDiente*& Diente);

    NotifyEvent AfterSave;
    // After the chart's own handling of a change of the dataset's editing state.
    NotifyEvent OnEditingChange;

private:
    void DataChange();
    void UpdateData();
    void EditingChange();
    void BeginChange();
    void MarkModified();

    qx::FieldLink FDataLink;
    bool FAssigning = false;
    bool FLoading = false;
    bool FWriting = false;
    QByteArray FLoggedDamage;  // the damaged blob last logged, so that a row is logged once
};

// The chart editor over a chart field. New operations are service operations while the
// palette's state is "to do"; the palette is enabled only while the dataset edits or inserts.
class DENTALCHARTS_EXPORT TDBOdontogramaDinamico : public TOdontogramaDinamico {
    Q_OBJECT
public:
    explicit TDBOdontogramaDinamico(QWidget* parent = nullptr);
    ~TDBOdontogramaDinamico() override;

    TDBOdontograma* Odontograma() const;
    qx::DataSource* DataSource() const;
    void SetDataSource(qx::DataSource* s);
    QString DataField() const;
    void SetDataField(const QString& name);
    void SetOnSavePrestacion(TOdontograma::TSkipOperationEvent e);
    void SetAfterSave(TNotifyEvent e);

    void OperApply(QObject* Sender) override;

protected:
    TOdontograma* CreateOdontograma() override;
    std::unique_ptr<TOperacion> CreateOperacion() override;

private:
    void EditingChange();
};

// A service's representation in one text column: the done record's length in 8 digits, the
// done record, then the to-do record.
class DENTALCHARTS_EXPORT TDBPrestacion : public TDinamicaPrestacion {
    Q_OBJECT
public:
    explicit TDBPrestacion(QWidget* parent = nullptr);
    ~TDBPrestacion() override;

    qx::DataSource* DataSource() const { return FDataLink.GetDataSource(); }
    void SetDataSource(qx::DataSource* s);
    QString DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name);
    qx::FieldLink& DataLink() { return FDataLink; }

    void ApplyOperacion(QObject* Sender) override;
    // Both previews show the palette's first sample (nothing).
    virtual void Clear();

    TDBOperacion& OperacionActiva() { return FActOp; }
    TDBOperacion& OperacionPrevia() { return FPrevOp; }

    TNotifyEvent OnOperacionActiva;
    TNotifyEvent OnOperacionPrevia;

private:
    void DataChange();
    void UpdateData();
    void EditingChange();
    void Show(TDBOperacion& op, TModeloPrestacion* model, const QString& record);

    TDBOperacion FPrevOp;
    TDBOperacion FActOp;
    qx::FieldLink FDataLink;
};

// One record in a text column, shown in a service preview. With OpLimit other than 1 the column
// holds every shown operation as "--", the two-digit count, then per record "++", its length in
// 8 digits and the record.
class DENTALCHARTS_EXPORT TDBModeloPrestacion : public TModeloPrestacion {
    Q_OBJECT
public:
    explicit TDBModeloPrestacion(QWidget* parent = nullptr);
    ~TDBModeloPrestacion() override;

    qx::DataSource* DataSource() const { return FDataLink.GetDataSource(); }
    void SetDataSource(qx::DataSource* s);
    QString DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name);
    qx::FieldLink& DataLink() { return FDataLink; }

    int AddOperation(const TOperacion& op) override;
    void RemoveOperation(const TOperacion& op) override;
    void Clear() override;
    // Shows the record operation with its custom type emptied (a null field).
    virtual void DBClear();

    TDBOperacion& RecordOperacion() { return FOp; }

private:
    void DataChange();
    void UpdateData();
    void EditingChange();
    void BeginUserChange();
    void UserChange();
    bool ReadMany(const QString& text);

    TDBOperacion FOp;
    qx::FieldLink FDataLink;
    bool FShowing = false;
};

// A read-only chart of one service row's operation.
class DENTALCHARTS_EXPORT TDBViewOdontograma : public TOdontograma {
    Q_OBJECT
public:
    explicit TDBViewOdontograma(QWidget* parent = nullptr);
    ~TDBViewOdontograma() override;

    qx::DataSource* PrestacionesSource() const { return FDataLink.GetDataSource(); }
    void SetPrestacionesSource(qx::DataSource* s);
    QString PrestacionesField() const { return FDataLink.FieldName(); }
    void SetPrestacionesField(const QString& name);
    bool Showing() const { return FShowing; }
    void SetShowing(bool b);

    virtual void DisplayData();
    TDBOperacion* Operacion() const { return FOp; }

private:
    qx::FieldLink FDataLink;
    bool FShowing = true;
    TDBOperacion* FOp = nullptr;  // owned by the chart once appended
};

// A service row's faces: five check boxes, one per diagram region, labelled with the faces of
// the current tooth; the column holds the faces' letters.
class DENTALCHARTS_EXPORT TDBCarasCheck : public QWidget {
    Q_OBJECT
public:
    using KeyEvent = std::function<void(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)>;
    using KeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;

    explicit TDBCarasCheck(QWidget* parent = nullptr);
    ~TDBCarasCheck() override;

    qx::DataSource* DataSource() const { return FDataLink.GetDataSource(); }
    void SetDataSource(qx::DataSource* s);
    QString DataField() const { return FDataLink.FieldName(); }
    void SetDataField(const QString& name);
    qx::FieldLink& DataLink() { return FDataLink; }
    // A field holding the tooth number; read on every data change when set.
    QString DienteField;

    int NumeroDiente() const { return FDiente.getNum(); }
    void SetNumeroDiente(int n);
    const QStringList& Captions() const { return FCaptions; }
    void SetCaptions(const QStringList& c);
    int ChecksMargin() const { return FMargin; }
    void SetChecksMargin(int m);
    int ChecksWidth() const { return FChecksWidth; }
    void SetChecksWidth(int w);
    qx::TColor Color() const { return FColor; }
    void SetColor(qx::TColor c);

    // Face by face: reading its box, writing checks it and updates the record while editing.
    bool Caras(TCaraDiente cara) const;
    void SetCaras(TCaraDiente cara, bool v);
    QCheckBox* Check(int region) const { return FChecks[region]; }
    // Whether a click changed a box since the field was last shown.
    bool Modified() const { return FModified; }

    std::function<void(QObject* Sender)> OnDataChange;
    KeyEvent OnKeyDown;
    KeyPressEvent OnKeyPress;
    KeyEvent OnKeyUp;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Relabel();
    void PlaceChecks();
    void DataChange();
    void UpdateData();
    void Clicked(int region);

    std::array<QCheckBox*, 5> FChecks{};
    TDiente FDiente;
    QStringList FCaptions;
    qx::FieldLink FDataLink;
    int FMargin = 4;
    int FChecksWidth = 80;
    qx::TColor FColor = qx::clBtnFace;
    bool FModified = false;
    bool FInternal = false;
};
