/*
 * Checks ownership between components with probes whose destructors write tags to a log shared by
 * reference, so the log must outlive them. Each test builds a small tree, deletes an owner, an
 * owned component or an unowned one, and compares the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/Component.h"

namespace {

// A component that notes its tag in a log when it is destroyed.
class TProbe : public TComponent {
 public:
  TProbe(TComponent* AOwner, std::vector<std::string>& ALog, std::string ATag)
      : TComponent(AOwner), FLog(ALog), FTag(std::move(ATag)) {}
  ~TProbe() override { FLog.push_back(FTag); }

 private:
  std::vector<std::string>& FLog;  // where destructions are noted
  std::string FTag;                // what is noted
};

TEST(ComponentTest, OwnerFreesWhatItOwnsAtEveryLevel) {
  std::vector<std::string> log;
  auto* owner = new TProbe(nullptr, log, "owner");
  auto* a = new TProbe(owner, log, "a");
  auto* b = new TProbe(owner, log, "b");
  // No pointer is kept: a owns this probe, so it goes when a does, and the owner's own count stays
  // at 2.
  new TProbe(a, log, "a.1");
  ASSERT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(0), a);
  EXPECT_EQ(owner->Components(1), b);
  EXPECT_EQ(a->Owner(), owner);
  EXPECT_EQ(a->ComponentCount(), 1);

  delete owner;
  // Sorted so that the check holds whatever order the components are destroyed in.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a.1", "b", "owner"}));
}

TEST(ComponentTest, OwnedComponentDestroyedFirstLeavesTheList) {
  // Outside the block, so it can still be read once the owner's destructor has run.
  std::vector<std::string> log;
  {
    TComponent owner(nullptr);
    auto* a = new TProbe(&owner, log, "a");
    auto* b = new TProbe(&owner, log, "b");
    auto* c = new TProbe(&owner, log, "c");
    // The gap closes: c moves from index 2 to 1.
    delete b;
    ASSERT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.Components(0), a);
    EXPECT_EQ(owner.Components(1), c);
    EXPECT_EQ(log, std::vector<std::string>{"b"});
  }
  // The owner freed the two left, and b only once.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "b"), 1);
}

TEST(ComponentTest, UnownedComponentBelongsToNoOne) {
  std::vector<std::string> log;
  auto* loner = new TProbe(nullptr, log, "loner");
  EXPECT_EQ(loner->Owner(), nullptr);
  EXPECT_EQ(loner->ComponentCount(), 0);
  EXPECT_EQ(loner->Name(), "");
  loner->SetName("Loner1");
  EXPECT_EQ(loner->Name(), "Loner1");
  // Still empty here, so the entry checked below comes from the delete.
  EXPECT_TRUE(log.empty());
  delete loner;
  EXPECT_EQ(log, std::vector<std::string>{"loner"});
}

}  // namespace
