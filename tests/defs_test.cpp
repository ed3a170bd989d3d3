#include <gtest/gtest.h>

#include "test_support.h"

namespace zarvik {
namespace {

TEST(BundledDefinitions, LoadCompletely) {
  auto machine = test::MakeMachine();
  EXPECT_EQ(machine->InstrDefs.Count, 92);
}

}  // namespace
}  // namespace zarvik
