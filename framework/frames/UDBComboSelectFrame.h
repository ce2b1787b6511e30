#pragma once
// TDEDBComboValueFrame: a caption and a value combo box (item texts shown, parallel values
// stored). No key of the combo box reaches the frame.

#include "framework/frames/UDEControlFrame.h"

#include <QStringList>

namespace qx {
class TDBIndirectComboBox;
}

class ENTITYFRAMES_EXPORT TDEDBComboValueFrame : public TDEControlFrame {
    Q_OBJECT
public:
    explicit TDEDBComboValueFrame(QWidget* parent = nullptr);

    qx::TDBIndirectComboBox* DBIndirectComboBox1;

    QStringList Items() const;
    void SetItems(const QStringList& items);
    QStringList Values() const;
    void SetValues(const QStringList& values);
};
