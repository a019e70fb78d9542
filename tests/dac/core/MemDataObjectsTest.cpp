// Object types, attribute paths, and attribute fields read through the parent's object.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "RecordStoreFixture.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;

// The new attribute is handed to its owner through AddAttribute, and the tests never delete it
// themselves. An objectType is passed only for object and array attributes; scalars leave it null,
// which ends a path there.
TAttribute* attribute(TObjectType& owner, const char16_t* name, Word type, TObjectType* objectType = nullptr) {
  auto* result = new TAttribute;
  result->SetName(name);
  result->SetDataType(type);
  result->SetObjectType(objectType);
  owner.AddAttribute(result);
  return result;
}

// ADDR (object) -> LINES (array) -> ELEMENT (object) -> TEXT
struct Types {
  TObjectType* root = new TObjectType;
  TObjectType* address = new TObjectType;
  TObjectType* lines = new TObjectType;
  TObjectType* line = new TObjectType;
  Types() {
    attribute(*line, u"Text", dtWStr);
    attribute(*lines, u"ELEMENT", dtObject, line);
    attribute(*address, u"Lines", dtArray, lines);
    attribute(*address, u"City", dtWStr);
    attribute(*root, u"Addr", dtObject, address);
    attribute(*root, u"Id", dtInt32);
  }
  ~Types() {
    // Each of the four types gets its own Free call, nested ones included, so a type added to the
    // fixture must be added to this list too.
    for (TObjectType* type : {root, address, lines, line}) type->Free();
  }
};

TEST(ObjectTypeTest, AttributePathsResolveOrNot) {
  Types types;
  struct Case {
    const char16_t* path;
    const char16_t* attribute;  // nullptr: does not resolve
  };
  // Lookup ignores case. A subscript steps into the array type's ELEMENT attribute, so
  // ADDR.LINES[2] yields ELEMENT itself. An unclosed bracket, a non-numeric subscript, a step
  // below a scalar (ID.X) and an unknown name all give null.
  const Case cases[] = {
      {u"ADDR.LINES[2].TEXT", u"Text"}, {u"addr.city", u"City"},  {u"Id", u"Id"},
      {u"ADDR.LINES[2]", u"ELEMENT"},   {u"ADDR.LINES[2", nullptr}, {u"ADDR.LINES[x].TEXT", nullptr},
      {u"ID.X", nullptr},               {u"ADDR.NOPE", nullptr},   {u"NOPE", nullptr},
  };
  for (const Case& c : cases) {
    TAttribute* found = types.root->FindAttribute(c.path);
    if (c.attribute == nullptr)
      EXPECT_EQ(found, nullptr) << rtl::StringToUTF8(c.path);
    else
      EXPECT_TRUE(found != nullptr && found->Name() == c.attribute) << rtl::StringToUTF8(c.path);
  }
  try {
    types.root->GetAttribute(u"NOPE");
    // FAIL returns from the test instead of throwing, so the handler below runs only for the
    // exception GetAttribute raises where FindAttribute would return null.
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Attribute NOPE not found");
  }
  TAttributeChain* chain = types.root->GetAttributeChain(u"addr.lines[2].text");
  // The text is rebuilt from the declared names, not the spelling asked for, and the array element
  // shows only as its subscript, without the name ELEMENT.
  EXPECT_EQ(chain->AsString(), u"Addr.Lines[2].Text");
  EXPECT_EQ(chain->Last()->Attribute()->Name(), u"Text");
  delete chain->Next()->Next();  // any step frees the whole chain
}

// An object that keeps its attributes as 32-bit integers by path.
class IntObject : public TDBObject {
 public:
  // Keys are whole paths below the object, such as ARR[2], matched exactly; a missing key means
  // null.
  std::map<String, std::int32_t> values;
  bool GetIsNull() const override { return values.empty(); }
  void GetAttributeValue(const String& Name, Byte*& AttrBuf, bool& IsBlank, bool& NativeBuffer) override {
    auto it = values.find(Name);
    IsBlank = it == values.end();
    NativeBuffer = false;
    // A fresh buffer is allocated on every call, blank or not, and this object keeps no pointer to
    // it.
    AttrBuf = static_cast<Byte*>(std::malloc(4));
    // Choosing zero for a blank avoids dereferencing end() and still fills all four bytes.
    std::memcpy(AttrBuf, IsBlank ? &zero : &it->second, 4);
  }
  void SetAttributeValue(const String& Name, const void* ValuePtr) override {
    if (ValuePtr == nullptr) {
      // Erasing the entry keeps null distinct from a stored 0.
      values.erase(Name);
      return;
    }
    std::memcpy(&values[Name], ValuePtr, 4);
  }
  bool GetAttrIsNull(const String& Name) override { return values.count(Name) == 0; }

 private:
  std::int32_t zero = 0;
};

TEST(ObjectTypeTest, AttributeFieldsGoThroughTheObject) {
  testing::TestStore store({{u"OBJ", dtObject}});
  store.Open();
  TFieldDesc* arr = store.CreateFieldDesc();
  arr->SetName(u"ARR");
  arr->SetDataType(dtArray);
  arr->SetParentField(store.FieldByName(u"OBJ"));
  store.Fields().Add(arr);
  TFieldDesc* element = store.CreateFieldDesc();
  element->SetName(u"[2]");
  element->SetDataType(dtInt32);
  element->SetSize(4);
  element->SetParentField(arr);
  store.Fields().Add(element);

  const TFieldDesc* root = nullptr;
  String path;
  // The path leaves out the root's own name and joins a subscript without a dot: ARR and [2] under
  // OBJ give ARR[2].
  store.GetChildFieldInfo(*element, root, path);
  EXPECT_EQ(root, store.FieldByName(u"OBJ"));
  EXPECT_EQ(path, u"ARR[2]");

  std::vector<Byte> record(static_cast<std::size_t>(store.RecordSize() + 8), 0);
  EXPECT_TRUE(rtl::VarIsNull(store.GetFieldValue(*element, record.data())));  // no object yet
  auto* object = new IntObject;
  // The record is plain bytes that release nothing when the vector dies, hence the explicit Free
  // at the end.
  WriteObjectSlot(record.data(), store.FieldByName(u"OBJ")->Offset(), object);
  store.PutFieldAsVariant(*element, record.data(), Variant(42));
  EXPECT_EQ(object->values[u"ARR[2]"], 42);
  EXPECT_EQ(store.GetFieldValue(*element, record.data()).AsInteger(), 42);
  store.PutFieldAsVariant(*element, record.data(), rtl::Null());
  EXPECT_TRUE(rtl::VarIsNull(store.GetFieldValue(*element, record.data())));
  object->Free();
}

}  // namespace
}  // namespace velmora::dac
