#include "platform/db/SqlStatement.h"

#include <gtest/gtest.h>

using namespace qx;
