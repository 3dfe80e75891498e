/*
 * Takes a search component through its textual form description and back, checking that the
 * properties come out in one fixed order, that a fresh component takes them over from the text,
 * and that text naming another class is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/FormDescription.h"
#include "search/Rummage.h"

namespace {

TEST(RummageFormTest, WritesAndReadsThePublishedPropertiesInDeclaredOrder) {
  const std::string text =
      "object Rummage1: TRummage\n"
      "  Sort = False\n"
      "  SearchDrive = '/srv/data'\n"
      "  FileName = '*.txt'\n"
      "  SearchSubDirs = True\n"
      "end\n";
  TComponent owner(nullptr);
  auto* rummage = new TRummage(&owner);
  rummage->SetName("Rummage1");
  rummage->SetSearchDrive("/srv/data");
  rummage->SetFileName("*.txt");
  rummage->SetSearchSubDirs(true);
  EXPECT_EQ(WriteComponent(*rummage), text);

  TRummage copy(nullptr);
  // A new component already has Sort at False, so the copy starts at True to show that the line in
  // the text is really applied.
  copy.SetSort(true);
  ReadComponent(copy, text);
  EXPECT_EQ(copy.Name(), "Rummage1");
  EXPECT_FALSE(copy.Sort());
  EXPECT_EQ(copy.SearchDrive(), "/srv/data");
  EXPECT_EQ(copy.FileName(), "*.txt");
  EXPECT_TRUE(copy.SearchSubDirs());
}

TEST(RummageFormTest, NewComponentWritesItsBooleansOnly) {
  TRummage rummage(nullptr);
  rummage.SetName("Rummage2");
  EXPECT_EQ(WriteComponent(rummage),
            "object Rummage2: TRummage\n  Sort = False\n  SearchSubDirs = False\nend\n");
}

TEST(RummageFormTest, RefusesADescriptionOfAnotherClass) {
  TRummage rummage(nullptr);
  EXPECT_THROW(ReadComponent(rummage, "object Rummage1: TComponent\nend\n"), EReadError);
}

}  // namespace
