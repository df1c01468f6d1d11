/*
 * Checks how the name-keyed map stores, finds, copies and frees its entries, and which texts its
 * exceptions carry. Tests of ownership fill the map with an instance-counting type and compare the
 * count after each step; tests of failures run the call through a helper that turns the exception
 * into its message. The count is a static shared by the tests, so those that compare it first
 * assert that it is zero, which requires earlier tests in the process to leave no object behind.
 */
#include "core_test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Counts live objects so that a test can see each entry freed exactly once.
struct Tracked {
  static int live;
  int value = 0;
  int assigned = 0;
  Tracked() { ++live; }
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked& o) : value(o.value), assigned(o.assigned) { ++live; }
  // No object begins or ends here, so the live count stays put. The step counter goes one past the
  // source's: an entry assigned from an object at 0 reads 1, while a copy-constructed one would
  // read 0.
  Tracked& operator=(const Tracked& o) {
    value = o.value;
    assigned = o.assigned + 1;
    return *this;
  }
  ~Tracked() { --live; }
};
int Tracked::live = 0;

// The marker for "nothing thrown" equals none of the expected messages, so a missing exception
// fails the caller's comparison. Exceptions of another type are not caught here.
std::string ThrownMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const RokCommonException& e) {
    EXPECT_EQ(e.nErrCode, 0);
    return e.szMsg;
  }
  return "<nothing thrown>";
}

}  // namespace

TEST(NameMap, AddOfAPresentNameThrowsAndLeavesTheEntry) {
  CRokStringNameMap<Tracked> map;
  Tracked one(1), two(2);
  map.Add("a", one);
  EXPECT_EQ(ThrownMessage([&] { map.Add("a", two); }),
            "CRokStringNameMap::Add()  既に\"a\"の名前のオブジェクトは存在します。");
  EXPECT_EQ(map.Size(), 1u);
  EXPECT_EQ(map.Get("a")->value, 1);
  EXPECT_EQ(map.Get("a")->assigned, 1);  // stored by assignment into a new object
}

TEST(NameMap, AbsentNamesThrowTheGetMessageExceptIsExist) {
  CRokStringNameMap<Tracked> map;
  Tracked one(1);
  map.Add("present", one);
  const std::string getMsg = "CRokStringNameMap::Get()  \"ghost\"の名前のオブジェクトは存在しません。";
  EXPECT_EQ(ThrownMessage([&] { map.Get("ghost"); }), getMsg);
  EXPECT_EQ(ThrownMessage([&] { map.Delete("ghost"); }), getMsg);
  EXPECT_EQ(map.IsExist("ghost"), 0);
  EXPECT_EQ(map.IsExist("present"), 1);
}

TEST(NameMap, NamesAreCaseSensitiveBytes) {
  CRokStringNameMap<Tracked> map;
  Tracked upper(1), lower(2), kana(3);
  map.Add("A", upper);
  map.Add("a", lower);
  map.Add("あ", kana);
  EXPECT_EQ(map.Size(), 3u);
  EXPECT_EQ(map.Get("A")->value, 1);
  EXPECT_EQ(map.Get("a")->value, 2);
  EXPECT_EQ(map.Get("あ")->value, 3);
}

TEST(NameMap, DeleteDeleteAllAndDestructionFreeEveryEntryOnce) {
  ASSERT_EQ(Tracked::live, 0);
  {
    CRokStringNameMap<Tracked> map;
    EXPECT_EQ(map.Size(), 0u);
    Tracked v(5);
    for (const char* n : {"x", "y", "z"}) map.Add(n, v);
    // Three stored entries plus v itself.
    EXPECT_EQ(Tracked::live, 4);
    map.Delete("y");
    EXPECT_EQ(Tracked::live, 3);
    EXPECT_EQ(map.IsExist("y"), 0);
    map.DeleteAll();
    EXPECT_EQ(Tracked::live, 1);
    EXPECT_EQ(map.Size(), 0u);
    map.Add("x", v);
    EXPECT_EQ(map.Size(), 1u);
    // Two entries are still stored at the closing brace, which puts the map's destructor to the
    // test.
    map.Add("w", v);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(NameMap, CopiesAreDeepAndCarryTheMessages) {
  ASSERT_EQ(Tracked::live, 0);
  {
    CRokStringNameMap<Tracked> original;
    original.SetMessage("dup %s", "none %s");
    Tracked v(1);
    original.Add("k", v);
    CRokStringNameMap<Tracked> copy(original);
    CRokStringNameMap<Tracked> assigned;
    Tracked other(9);
    // An entry made before the assignment shows that assigning replaces the contents instead of
    // merging them.
    assigned.Add("old", other);
    assigned = original;
    copy.Get("k")->value = 2;
    assigned.Get("k")->value = 3;
    EXPECT_EQ(original.Get("k")->value, 1);
    EXPECT_EQ(copy.Get("k")->value, 2);
    EXPECT_EQ(assigned.IsExist("old"), 0);
    EXPECT_EQ(ThrownMessage([&] { copy.Add("k", v); }), "dup k");
    EXPECT_EQ(ThrownMessage([&] { assigned.Get("q"); }), "none q");
    CRokStringNameMap<Tracked> empty;
    CRokStringNameMap<Tracked> fromEmpty(empty);
    EXPECT_EQ(fromEmpty.Size(), 0u);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(NameMap, ReplacedMessages) {
  struct Case {
    const char* addFormat;
    std::string addMessage;  // for a duplicate of the name "img"
  };
  // 302 characters, so the cut at 255 leaves nothing but m's. It must outlive the table below,
  // which keeps a pointer into it.
  const std::string longFormat = coretest::Repeat("m", 300) + "%s";
  const Case cases[] = {
      {"CKivImageManager::Add()  既に\"%s\"の名前のサーフェスは存在します。",
       "CKivImageManager::Add()  既に\"img\"の名前のサーフェスは存在します。"},
      {"100%% %s", "100% img"},
      // Formats that do not take exactly one name are shown as they stand.
      {"%d and %s", "%d and %s"},
      {"no name", "no name"},
      {"%s%s", "%s%s"},
      // Cut to 255: the "%s" falls away.
      {longFormat.c_str(), coretest::Repeat("m", 255)},
  };
  for (const Case& c : cases) {
    CRokStringNameMap<int> map;
    map.SetMessage(c.addFormat, "get %s");
    int v = 1;
    map.Add("img", v);
    EXPECT_EQ(ThrownMessage([&] { map.Add("img", v); }), c.addMessage) << c.addFormat;
  }
}
