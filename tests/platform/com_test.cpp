/*
 * Tests the COM layer, which creates objects by prog ID from registered factory functions, counts
 * initialisation per thread, shares one object among holders by reference, and calls properties
 * and methods by name, giving empty text, zero or an empty holder on failure. Bag is an in-memory
 * dispatch object, so ComWriteProperty and the readers reach its Put and Invoke. Each fixture test
 * initialises COM on its own thread and registers Test.Bag in SetUp, then unregisters it before
 * uninitialising in TearDown. The Variant tests check text and number conversions for each kind of
 * value.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "platform/regexp.h"

namespace platform {
namespace {

// A property bag with one method, "Echo", that returns its argument, and one, "Child", that
// returns a new bag.
class Bag final : public ComDispatch {
 public:
  // Answers calls by name: Echo with one argument returns it, Child with none returns a fresh Bag,
  // and any other call reads a stored property only when it has no arguments; false means the name
  // is unknown or the argument count does not fit.
  bool Invoke(std::string_view member, std::span<const Variant> args, Variant& result) override {
    if (member == "Echo" && args.size() == 1) {
      result = args[0];
      return true;
    }
    // Each call makes a new Bag, so a child shares no properties with its parent.
    if (member == "Child" && args.empty()) {
      result = Variant(ComObject(std::make_shared<Bag>()));
      return true;
    }
    // A property read takes no arguments, so a stored name called with arguments fails just as an
    // unknown name does.
    const auto found = properties_.find(std::string(member));
    if (found == properties_.end() || !args.empty()) return false;
    result = found->second;
    return true;
  }
  // Accepts any name except ReadOnly and replaces an earlier value; that one refusal is what makes
  // ComWriteProperty return false in the tests.
  bool Put(std::string_view member, const Variant& value) override {
    if (member == "ReadOnly") return false;
    properties_[std::string(member)] = value;
    return true;
  }

 private:
  // Keyed by the exact member text, so lookups here are case-sensitive.
  std::map<std::string, Variant> properties_;
};

// Factory registered as Test.Bag; each call returns a holder that owns a new Bag.
ComObject CreateBag() { return ComObject(std::make_shared<Bag>()); }
// Yields an empty holder, so ComCreate must treat an empty factory result as a failure.
ComObject RefuseToCreate() { return ComObject(); }

class ComTest : public ::testing::Test {
 protected:
  // Initialisation comes first because creation fails on a thread that has not initialised, as
  // ComThreadTest shows.
  void SetUp() override {
    InitializeCom();
    RegisterComClass("Test.Bag", &CreateBag);
  }
  void TearDown() override {
    // Passing nullptr removes the registration, so no later test finds the class left over from
    // this one.
    RegisterComClass("Test.Bag", nullptr);
    UninitializeCom();
  }
};

const Text kChinese = "\xD6\xD0\xCE\xC4";  // 中文

// Copying adds a reference instead of making a new object: the count goes from 1 to 2, then back
// to 1 when the copy is cleared.
TEST_F(ComTest, CopySharesTheObjectAndClearReleasesIt) {
  ComObject first;
  ASSERT_TRUE(ComCreate(first, "Test.Bag"));
  ComObject second;
  ComCopy(second, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.ReferenceCountForTesting(), 2);
  ComClear(second);
  EXPECT_TRUE(ComIsEmpty(second));
  EXPECT_EQ(first.ReferenceCountForTesting(), 1);
  ComClear(second);  // clearing an empty holder does nothing
  EXPECT_TRUE(ComIsEmpty(second));
}

// VBScript.RegExp is not registered by this fixture, yet it can be created, so the case-blind
// lookup also covers classes the platform provides.
TEST_F(ComTest, CreateFindsClassesByProgIdRegardlessOfCase) {
  ComObject object;
  EXPECT_TRUE(ComCreate(object, "test.BAG"));
  EXPECT_TRUE(ComCreate(object, "VBScript.RegExp"));
  EXPECT_TRUE(ComCreate(object, "vbscript.regexp"));
}

// Neither an unknown prog ID nor a factory that returns an empty holder may clear the object the
// holder already had.
TEST_F(ComTest, FailedCreateLeavesTheHolderAsItWas) {
  ComObject object;
  ASSERT_TRUE(ComCreate(object, "Test.Bag"));
  const ComObject before = object;
  EXPECT_FALSE(ComCreate(object, "No.SuchClass"));
  EXPECT_EQ(object, before);
  RegisterComClass("Test.Refusing", &RefuseToCreate);
  EXPECT_FALSE(ComCreate(object, "Test.Refusing"));
  EXPECT_EQ(object, before);
  RegisterComClass("Test.Refusing", nullptr);
}

TEST_F(ComTest, RemovedClassCannotBeCreated) {
  RegisterComClass("Test.Bag", nullptr);
  ComObject object;
  EXPECT_FALSE(ComCreate(object, "Test.Bag"));
}

// Initialisation counts nest: two InitializeCom calls need two UninitializeCom calls before
// creation fails again. The extra UninitializeCom at zero does not go below zero, because a single
// later InitializeCom is enough to create again.
TEST(ComThreadTest, CreationNeedsTheThreadInitialisedAndCallsNest) {
  std::thread([] {
    ComObject object;
    EXPECT_FALSE(ComCreate(object, "VBScript.RegExp"));
    InitializeCom();
    InitializeCom();
    EXPECT_TRUE(ComCreate(object, "VBScript.RegExp"));
    UninitializeCom();
    EXPECT_TRUE(ComCreate(object, "VBScript.RegExp"));
    UninitializeCom();
    EXPECT_FALSE(ComCreate(object, "VBScript.RegExp"));
    UninitializeCom();  // one too many: nothing left to undo
    InitializeCom();
    EXPECT_TRUE(ComCreate(object, "VBScript.RegExp"));
    UninitializeCom();
  }).join();
}

// The main thread's initialisation does not carry over to a new thread.
TEST(ComThreadTest, InitialisationIsPerThread) {
  InitializeCom();
  std::thread([] {
    ComObject object;
    EXPECT_FALSE(ComCreate(object, "VBScript.RegExp"));
  }).join();
  UninitializeCom();
}

// The text goes in through VariantAssign and must come back byte for byte. Child succeeds both as
// a method and as a property because Bag's Invoke does not tell the two apart.
TEST_F(ComTest, PropertiesAndMethodsByName) {
  ComObject bag;
  ASSERT_TRUE(ComCreate(bag, "Test.Bag"));
  Variant text;
  VariantAssign(text, kChinese + "ab");
  EXPECT_TRUE(ComWriteProperty(bag, "Name", text));
  EXPECT_TRUE(ComWriteProperty(bag, "Size", Variant(int32_t{42})));
  EXPECT_FALSE(ComWriteProperty(bag, "ReadOnly", Variant(true)));

  EXPECT_EQ(ComReadTextProperty(bag, "Name"), kChinese + "ab");
  EXPECT_EQ(ComReadNumberProperty(bag, "Size"), 42);
  EXPECT_EQ(ComCallTextMethod(bag, "Echo", std::span(&text, 1)), kChinese + "ab");
  EXPECT_FALSE(ComIsEmpty(ComCallObjectMethod(bag, "Child")));
  EXPECT_FALSE(ComIsEmpty(ComReadObjectProperty(bag, "Child")));
}

// Every reader runs against a missing member, both on a live bag and on an empty holder, and each
// must return its empty value.
TEST_F(ComTest, FailuresGiveEmptyResults) {
  ComObject bag;
  ASSERT_TRUE(ComCreate(bag, "Test.Bag"));
  ComObject empty;
  for (const ComObject& object : {bag, empty}) {
    EXPECT_TRUE(ComReadProperty(object, "Missing").IsEmpty());
    EXPECT_EQ(ComReadTextProperty(object, "Missing"), "");
    EXPECT_EQ(ComReadNumberProperty(object, "Missing"), 0);
    EXPECT_TRUE(ComIsEmpty(ComReadObjectProperty(object, "Missing")));
    EXPECT_EQ(ComCallTextMethod(object, "Missing"), "");
    EXPECT_TRUE(ComIsEmpty(ComCallObjectMethod(object, "Missing")));
  }
  EXPECT_FALSE(ComWriteProperty(empty, "Name", Variant(true)));
  // A result that is no object is no object.
  ComWriteProperty(bag, "Size", Variant(int32_t{1}));
  // A property holding a number, read as an object, gives an empty holder.
  EXPECT_TRUE(ComIsEmpty(ComReadObjectProperty(bag, "Size")));
}

// true reads as -1, and a string counts only when all of it is a number, so 12x gives 0; empty and
// object values also give 0.
TEST_F(ComTest, NumbersReadFromEveryKind) {
  ComObject bag;
  ASSERT_TRUE(ComCreate(bag, "Test.Bag"));
  const struct {
    Variant value;
    double number;
  } cases[] = {
      {Variant(int32_t{-7}), -7},
      {Variant(2.5), 2.5},
      {Variant(true), -1},
      {Variant(false), 0},
      {Variant(std::u16string(u"12.5")), 12.5},
      {Variant(std::u16string(u"12x")), 0},
      {Variant(), 0},
      {Variant(CreateBag()), 0},
  };
  for (const auto& c : cases) {
    ComWriteProperty(bag, "Value", c.value);
    // VariantText names the failing case in the message.
    EXPECT_EQ(ComReadNumberProperty(bag, "Value"), c.number) << VariantText(c.value);
  }
}

// VariantAssign stores Text as a UTF-16 string, and the text rules match the number rules: true
// gives -1, false gives 0, and empty or object values give empty text.
TEST(VariantTest, TextOfEveryKind) {
  Variant chinese;
  VariantAssign(chinese, kChinese);
  EXPECT_EQ(*chinese.If<std::u16string>(), u"中文");
  const struct {
    Variant value;
    Text text;
  } cases[] = {
      {chinese, kChinese},        {Variant(int32_t{-12}), "-12"}, {Variant(true), "-1"},
      {Variant(false), "0"},      {Variant(0.5), "0.5"},          {Variant(), ""},
      {Variant(CreateBag()), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VariantText(c.value), c.text);
}

// VariantCopy copies a string, so assigning xyz to the source leaves the copy as abc. For an
// object it shares the holder instead, so the count is 2 until the copy is cleared.
TEST(VariantTest, AssignClearAndCopy) {
  Variant variant(int32_t{0});
  VariantAssign(variant, "abc");
  EXPECT_EQ(variant.kind(), VariantKind::kString);
  Variant copy;
  VariantCopy(copy, variant);
  VariantAssign(variant, "xyz");
  EXPECT_EQ(VariantText(copy), "abc");
  VariantClear(variant);
  EXPECT_TRUE(variant.IsEmpty());

  Variant object(CreateBag());
  Variant shared;
  VariantCopy(shared, object);
  EXPECT_EQ(object.If<ComObject>()->ReferenceCountForTesting(), 2);
  VariantClear(shared);
  EXPECT_EQ(object.If<ComObject>()->ReferenceCountForTesting(), 1);
}

}  // namespace
}  // namespace platform
