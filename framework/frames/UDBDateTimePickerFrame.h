#pragma once
// TDEDateTimeFrame: a date picker and a time picker on the same field, the first editing its
// day and the second its time of day. Esc always goes to the frame.

#include "framework/frames/UDEControlFrame.h"

namespace qx {
class TDBDateTimePicker;
}

class ENTITYFRAMES_EXPORT TDEDateTimeFrame : public TDEControlFrame {
    Q_OBJECT
public:
    explicit TDEDateTimeFrame(QWidget* parent = nullptr);

    qx::TDBDateTimePicker* DBDTPFecha;
    qx::TDBDateTimePicker* DBDTPHora;

    // The date picker's format (default "dd/MM/yyyy"), the time picker's ("H:mm") and the date
    // picker's text for no date.
    QString DFormat() const;
    void SetDFormat(const QString& f);
    QString TFormat() const;
    void SetTFormat(const QString& f);
    QString EFormat() const;
    void SetEFormat(const QString& f);

    void SetDataSource(qx::DataSource* Source) override;
    void SetDataField(int Index, const QString& Name) override;
    void setFieldColor(qx::TColor Color) override;
    void FrameResize() override;
};
