#pragma once
// TDEDBMemoFrame: a caption above a multi-line memo. Plain Enter goes to the frame (so it adds no
// line break when the frame answers it); Esc too, unless the memo was changed.

#include "framework/frames/UDEFrame.h"

namespace qx {
class TDBMemo;
}

class ENTITYFRAMES_EXPORT TDEDBMemoFrame : public TDEFrame {
    Q_OBJECT
public:
    explicit TDEDBMemoFrame(QWidget* parent = nullptr);

    qx::TDBMemo* DBMemo1;

    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;
    qx::Field* getField(int Index) override;
    QString getDataField(int Index) override;
    qx::TColor getFieldColor() override;
    void setFieldColor(qx::TColor Color) override;
};
