/*
 * Checks the list of recent files: newest in front, each path once, no empty path, and a fixed
 * limit that applies to added paths and to a kept list alike.
 */
#include "present/recent_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarvik {
namespace {

using TList = std::vector<std::string>;

TEST(RecentFilesTest, AddPutsInFrontOnceAndKeepsTen) {
  TRecentFiles recent;
  recent.Add("a.zv");
  recent.Add("b.zv");
  recent.Add("a.zv");
  EXPECT_EQ(recent.Entries(), (TList{"a.zv", "b.zv"}));
  recent.Add("");
  EXPECT_EQ(recent.Entries().size(), 2u);

  // Fourteen different paths compete for ten places, so a.zv, b.zv, p0.zv and p1.zv drop off the
  // end.
  for (int i = 0; i < 12; ++i) recent.Add("p" + std::to_string(i) + ".zv");
  ASSERT_EQ(recent.Entries().size(), TRecentFiles::kMaxEntries);
  EXPECT_EQ(recent.Entries().front(), "p11.zv");
  EXPECT_EQ(recent.Entries().back(), "p2.zv");
}

TEST(RecentFilesTest, RemoveDropsOnlyAListedPath) {
  TRecentFiles recent(TList{"a.zv", "b.zv", "c.zv"});
  EXPECT_TRUE(recent.Remove("b.zv"));
  EXPECT_FALSE(recent.Remove("b.zv"));
  EXPECT_EQ(recent.Entries(), (TList{"a.zv", "c.zv"}));
}

TEST(RecentFilesTest, AKeptListIsCleanedWhenRead) {
  TList kept = {"a.zv", "", "b.zv", "a.zv"};
  for (int i = 0; i < 12; ++i) kept.push_back("p" + std::to_string(i) + ".zv");
  // A kept list is already newest first, so its order stays and the cut falls at the end: a.zv,
  // b.zv and p0.zv to p7.zv remain.
  const TRecentFiles recent(kept);
  ASSERT_EQ(recent.Entries().size(), TRecentFiles::kMaxEntries);
  EXPECT_EQ(recent.Entries()[0], "a.zv");
  EXPECT_EQ(recent.Entries()[1], "b.zv");
  EXPECT_EQ(recent.Entries()[2], "p0.zv");
}

}  // namespace
}  // namespace zarvik
