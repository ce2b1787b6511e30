#pragma once
// TDEDBComboValueFrame: a caption and a value combo box (item texts shown, parallel values
// stored). No key of the combo box reaches the frame.

#include "framework/frames/UDEFrame.h"

#include <QStringList>

namespace qx {
class TDBIndirectComboBox;
}

class ENTITYFRAMES_EXPORT TDEDBComboValueFrame : public TDEFrame {
    Q_OBJECT
public:
    explicit TDEDBComboValueFrame(QWidget* parent = nullptr);

    qx::TDBIndirectComboBox* DBIndirectComboBox1;

    QStringList Items() const;
    void SetItems(const QStringList& items);
    QStringList Values() const;
    void SetValues(const QStringList& values);

    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;
    qx::Field* getField(int Index) override;
    QString getDataField(int Index) override;
    qx::TColor getFieldColor() override;
    void setFieldColor(qx::TColor Color) override;
};
