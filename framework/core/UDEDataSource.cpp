/*
 * Passes the data set to the base and adds nothing.
 */
#include "framework/core/UDEDataSource.h"

TDEDataSource::TDEDataSource(qx::DataSet* dataSet) : qx::DataSource(dataSet) {}

TDEDataSource::~TDEDataSource() = default;
