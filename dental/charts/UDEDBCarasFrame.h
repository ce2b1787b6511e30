#pragma once
// The edit frame of a service row's tooth faces: the frame's label and the faces check group.
// Escape after ticking a box is the check group's (the stored faces come back); any other Enter
// or Escape goes to the frame.

#include "dentalcharts_export.h"
#include "framework/frames/UDEFrame.h"

class TDBCarasCheck;

class DENTALCHARTS_EXPORT TDEDBCarasFrame : public TDEFrame {
    Q_OBJECT
public:
    explicit TDEDBCarasFrame(QWidget* parent = nullptr);

    TDBCarasCheck* DBCarasCheck1;

    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;
    qx::Field* getField(int Index) override;
    QString getDataField(int Index) override;
    qx::TColor getFieldColor() override;
    void setFieldColor(qx::TColor c) override;

    void DBCarasCheck1KeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
};
