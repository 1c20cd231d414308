#include <gtest/gtest.h>

#include "models/trees/NodeStatistics.h"
#include "models/trees/TreeData.h"
#include "TreeTestData.h"

TEST(NodeStatistics, Placeholder)
{
}
