// The behaviour list against the dispatch table built from it: one row per
// handler id, each in its unit's range, and the table entry of every id is
// that row's function, name and decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/behaviour_table.h"
#include "lower/lower.h"
#include "upper/upper.h"

namespace zarvik {
namespace {

struct TListRow {
  int Id;
  bool Upper;
  TBehaviour Function;
  const char* Name;
  TSpecialiser Decoder;
};

#define ZARVIK_IS_Upper true
#define ZARVIK_IS_Lower false
const std::vector<TListRow> kListRows = {
#define ZARVIK_BEHAVIOUR(id, unit, function, name) {id, ZARVIK_IS_##unit, function, name, nullptr},
#define ZARVIK_SPECIALISED(id, unit, function, name, decoder) {id, ZARVIK_IS_##unit, function, name, decoder},
#include "core/behaviour_list.def"
};
#undef ZARVIK_IS_Upper
#undef ZARVIK_IS_Lower

TEST(BehaviourList, HasExactlyOneRowForEveryHandlerIdOfItsUnit) {
  std::vector<int> rowsOf(kHandlerCount, 0);
  for (const TListRow& row : kListRows) {
    ASSERT_TRUE(row.Id >= 0 && row.Id < kHandlerCount) << "row for handler id " << row.Id;
    ++rowsOf[row.Id];
    EXPECT_EQ(row.Upper, IsUpperHandler(row.Id)) << "handler id " << row.Id << " is listed in the wrong unit";
  }
  for (int id = 0; id < kHandlerCount; ++id) EXPECT_EQ(rowsOf[id], 1) << "rows for handler id " << id;
}

TEST(BehaviourList, IsTheDispatchTable) {
  for (const TListRow& row : kListRows) {
    const TBehaviourEntry& entry = kBehaviours[row.Id];
    EXPECT_EQ(entry.Run, row.Function) << "handler id " << row.Id;
    EXPECT_STREQ(entry.Name, row.Name) << "handler id " << row.Id;
    EXPECT_EQ(entry.Specialise, row.Decoder) << "handler id " << row.Id;
  }
}

}  // namespace
}  // namespace zarvik
