#pragma once
// The data source of every entity's Source and LookupSource. SetControlsEnabled (from the
// dataset layer) lets the controls bound here accept input or not; windows turn it on only
// while a row is being inserted or edited.

#include "entitycore_export.h"

#include "platform/db/DataSource.h"

class ENTITYCORE_EXPORT TDEDataSource : public qx::DataSource {
public:
    explicit TDEDataSource(qx::DataSet* dataSet = nullptr);
    ~TDEDataSource();
};
