#pragma once
// Private to entitycore: reads a dataset's rows by position without moving its cursor, the
// way a grid paints rows that are not current. The dataset layer keeps these steps for its
// descendants; a pointer to member formed through a derived class reaches them for any
// dataset without touching its state.

#include "platform/db/DataSet.h"

#include <functional>
#include <vector>

namespace qx::detail {

class DataSetRows : public DataSet {
public:
    // Store record shown at view position pos (0-based), -1 outside the view.
    static int RecordAt(const DataSet& ds, int pos)
    {
        const int count = ds.RecordCount();  // catches up with changes of the rows first
        if (pos < 0 || pos >= count) return -1;
        const std::vector<int>& view = (ds.*(&DataSetRows::View))();
        return view[static_cast<size_t>(pos)];
    }

    // Runs fn with the dataset's fields reading the row at view position pos. The current
    // row being edited is read as it is (its pending values), every other row from the store.
    // False when pos is outside the view.
    static bool WithRow(const DataSet& ds, int pos, const std::function<void()>& fn)
    {
        const int record = RecordAt(ds, pos);
        if (record < 0) return false;
        const DataSetState st = ds.State();
        if ((st == DataSetState::Edit) && pos == ds.RecNo() - 1) {
            fn();
            return true;
        }
        (ds.*(&DataSetRows::WithRecord))(record, fn);
        return true;
    }
};

}  // namespace qx::detail
