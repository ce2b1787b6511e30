#include "platform/db/DataSource.h"
#include "platform/db/MemTable.h"

#include <gtest/gtest.h>

using namespace qx;
