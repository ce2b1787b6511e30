#pragma once
// TDEDBMemoFrame: a caption above a multi-line memo. Plain Enter goes to the frame (so it adds no
// line break when the frame answers it); Esc too, unless the memo was changed.

#include "framework/frames/UDEControlFrame.h"

namespace qx {
class TDBMemo;
}

class ENTITYFRAMES_EXPORT TDEDBMemoFrame : public TDEControlFrame {
    Q_OBJECT
public:
    explicit TDEDBMemoFrame(QWidget* parent = nullptr);

    qx::TDBMemo* DBMemo1;
};
