#include "report/core/frxCollections.h"

#include <gtest/gtest.h>

#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassViews.h"
#include "report/core/frxUtils.h"
#include "report/core/frxXML.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace test;

// A report variable: named across inherited reports by its unique index.
class TfrxTestVariable : public TfrxCollectionItem {
  VELMORA_CLASS(TfrxTestVariable, TfrxCollectionItem)

 public:
  explicit TfrxTestVariable(TCollection* collection) : TfrxCollectionItem(collection) { ChooseUniqueIndex(); }
  const String& Name() const { return name_; }
  void SetName(const String& value) { name_ = value; }
  const String& Value() const { return value_; }
  void SetValue(const String& value) { value_ = value; }
  bool IsUniqueNameStored() const override { return true; }
  static void DefinePublished(TPublishedTable& table) {
    VELMORA_PROPERTY(table, TfrxTestVariable, Name);
    VELMORA_PROPERTY(table, TfrxTestVariable, Value);
  }

 private:
  String name_;
  String value_;
};

// A report object that stores its variables the way the report stores its collections.
class TfrxTestHolder : public TfrxComponent {
  VELMORA_CLASS(TfrxTestHolder, TfrxComponent)

 public:
  explicit TfrxTestHolder(TComponent* owner) : TfrxComponent(owner) {}
  TfrxCollection& Variables() { return variables_; }

 protected:
  void DefineProperties(TFiler& filer) override {
    TfrxComponent::DefineProperties(filer);
    filer.DefineProperty(
        u"Variables", [this](TReader& reader) { ReadCollectionList(&variables_, reader, this); },
        [this](TWriter& writer) { WriteCollectionList(&variables_, writer, this); }, variables_.Count() > 0);
  }

 private:
  TfrxCollection variables_{TfrxTestVariable::StaticClass()};
};

TfrxTestVariable* addVariable(TfrxCollection& collection, const String& name, const String& value) {
  auto* variable = dynamic_cast<TfrxTestVariable*>(collection.Add());
  variable->SetName(name);
  variable->SetValue(value);
  return variable;
}

TEST(frxCollections, UniqueIndexesAndInheritedNames) {
  TfrxCollection collection(TfrxTestVariable::StaticClass());
  EXPECT_EQ(addVariable(collection, u"a", u"")->UniqueIndex(), 1);
  EXPECT_EQ(addVariable(collection, u"b", u"")->UniqueIndex(), 2);
  EXPECT_EQ(addVariable(collection, u"c", u"")->UniqueIndex(), 3);
  collection.Delete(0);
  // The smallest index in use is 2 now, so 1 is free again.
  EXPECT_EQ(addVariable(collection, u"d", u"")->UniqueIndex(), 1);
  EXPECT_EQ(collection.FindByName(u"frxUIN3"), collection.Items(1));
  EXPECT_EQ(collection.FindByName(u"frxuin3"), nullptr);
}

// The form reader and the list reader make items through the platform collection, and a
// caller may make one with its collection: each still gets its own index, so that inherited
// names stay apart and match their ancestor's.
TEST(frxCollections, ItemsMadeOutsideAddGetTheirOwnIndex) {
  TfrxHighlightCollection highlights;
  TCollection& platformCollection = highlights;
  auto* read = dynamic_cast<TfrxHighlight*>(platformCollection.Add());
  auto* made = new TfrxHighlight(&highlights);
  TfrxCollectionItem* added = highlights.Add();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->UniqueIndex(), 1);
  EXPECT_EQ(made->UniqueIndex(), 2);
  EXPECT_EQ(added->UniqueIndex(), 3);
  EXPECT_EQ(highlights.FindByName(u"frxUIN1"), read);
  EXPECT_EQ(highlights.FindByName(u"frxUIN2"), made);
  EXPECT_EQ(highlights.FindByName(u"frxUIN0"), nullptr);
}

TEST(frxCollections, ReportXMLFormRoundTrips) {
  TfrxCollection collection(TfrxTestVariable::StaticClass());
  addVariable(collection, u"Total", u"SUM(<a> & \"b\")");
  addVariable(collection, u"Date", u"ăîșț");
  TfrxXMLItem parent;
  WriteCollectionXML(&collection, u"Variables", &parent, nullptr, nullptr);
  ASSERT_EQ(parent.Count(), 1);
  TfrxXMLItem* element = parent.Items(0);
  EXPECT_EQ(element->Name(), u"Variables");
  ASSERT_EQ(element->Count(), 2);
  EXPECT_EQ(element->Items(0)->Text(), u"Name=\"Total\" Value=\"SUM(&#60;a&#62; &#38; &#34;b&#34;)\" uin=\"1\"");

  element->Items(1)->SetProp(u"uin", u"7");
  TfrxCollection back(TfrxTestVariable::StaticClass());
  ReadCollectionXML(&back, element, nullptr);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(dynamic_cast<TfrxTestVariable*>(back.Items(0))->Value(), u"SUM(<a> & \"b\")");
  EXPECT_EQ(dynamic_cast<TfrxTestVariable*>(back.Items(1))->Name(), u"Date");
  EXPECT_EQ(dynamic_cast<TfrxTestVariable*>(back.Items(1))->UniqueIndex(), 7);
}

TEST(frxCollections, FormDescriptionsCarryEitherForm) {
  RegisterTestClasses();
  TfrxTestHolder holder(nullptr);
  holder.SetName(u"Holder1");
  addVariable(holder.Variables(), u"Name", u"Ciorbă");

  // Written by the report serializer: one attribute text per item.
  holder.SetIsWriting(true);
  const TBytes listForm = TWriter::WriteDefinedProperties(&holder, &holder);
  holder.SetIsWriting(false);
  // Written by the form writer: the platform's collection form.
  const TBytes collectionForm = TWriter::WriteDefinedProperties(&holder, &holder);
  EXPECT_NE(listForm, collectionForm);

  for (const TBytes* form : {&listForm, &collectionForm}) {
    TfrxTestHolder back(nullptr);
    TReader::ReadDefinedProperties(*form, &back, &back);
    ASSERT_EQ(back.Variables().Count(), 1);
    EXPECT_EQ(dynamic_cast<TfrxTestVariable*>(back.Variables().Items(0))->Value(), u"Ciorbă");
  }

  // Older descriptions spell a character above 127 as \x01 followed by the character less 128.
  TfrxTestHolder old(nullptr);
  addVariable(old.Variables(), u"Name", String(u"Pre\x01") + static_cast<Char>(u'ț' - 128));
  const TBytes oldForm = TWriter::WriteDefinedProperties(&old, &old);
  TfrxTestHolder decoded(nullptr);
  TReader::ReadDefinedProperties(oldForm, &decoded, &decoded);
  EXPECT_EQ(dynamic_cast<TfrxTestVariable*>(decoded.Variables().Items(0))->Value(), u"Preț");
}

}  // namespace
}  // namespace velmora::report
