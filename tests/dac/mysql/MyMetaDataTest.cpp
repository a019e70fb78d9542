/*
 * Writes a form with a connection and a metadata component to XML, reads it back as a second form
 * and checks that nothing published was lost. The copy must produce the same XML, and its
 * settings, connection reference and event handler are then checked one by one. Neither component
 * is opened, so only the streaming and the published property list are exercised.
 */
#include "dac/mysql/MyMetaData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dac/mysql/MyAccess.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

// A form holding a connection and a metadata component that names it.
class TSchemaForm : public rtl::TComponent {
  VELMORA_CLASS(TSchemaForm, rtl::TComponent)

 public:
  explicit TSchemaForm(rtl::TComponent* Owner) : rtl::TComponent(Owner) {}
  void ColumnsAfterOpen(db::TDataSet*) { ++opened; }
  int opened = 0;

  // Publishes the handler under its name, which lets a form read from XML bind AfterOpen to its
  // own method.
  static void DefineMethods(rtl::TMethodTable& Table) { VELMORA_METHOD(Table, TSchemaForm, ColumnsAfterOpen); }
  void GetChildren(const rtl::TGetChildProc& Proc, rtl::TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) Proc(Components(i));
  }
};

using FormPtr = std::unique_ptr<TSchemaForm, rtl::FreeObject>;

TEST(MyMetaDataTest, FormDescriptionsKeepThePublishedSettings) {
  // The reader creates components from class names, so the classes must be registered before the
  // XML is read.
  rtl::RegisterClasses({&TSchemaForm::StaticClass(), &TMyConnection::StaticClass(), &TMyMetaData::StaticClass()});
  FormPtr form(new TSchemaForm(nullptr));
  form->SetName(u"SchemaForm");
  auto* connection = new TMyConnection(form.get());
  connection->SetName(u"Myc");
  auto* columns = new TMyMetaData(form.get());
  columns->SetName(u"Columns");
  columns->SetConnection(connection);
  columns->SetMetaDataKind(u"Columns");
  columns->Restrictions().Add(u"TABLE_SCHEMA=quorvane");
  // The quote and the backslash check that special characters survive the round trip.
  columns->Restrictions().Add(u"TABLE_NAME=it's\\");
  columns->SetFilter(u"NULLABLE = 1");
  columns->SetFiltered(true);
  columns->SetIndexFieldNames(u"COLUMN_NAME");
  columns->AfterOpen = db::TDataSetNotifyEvent(form.get(), &TSchemaForm::ColumnsAfterOpen);

  const std::string xml = rtl::TWriter().WriteRootComponent(form.get());
  const FormPtr copy(static_cast<TSchemaForm*>(rtl::TReader(xml).ReadRootComponent(nullptr)));
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(copy.get()), xml);

  auto* read = static_cast<TMyMetaData*>(copy->FindComponent(u"Columns"));
  ASSERT_NE(read, nullptr);
  // The reference must lead to the copy's own connection, not to the one in the original form.
  EXPECT_EQ(read->Connection(), copy->FindComponent(u"Myc"));
  EXPECT_EQ(read->MetaDataKind(), u"Columns");
  EXPECT_EQ(read->Restrictions().Text(), columns->Restrictions().Text());
  EXPECT_EQ(read->Filter(), u"NULLABLE = 1");
  EXPECT_TRUE(read->Filtered());
  EXPECT_EQ(read->IndexFieldNames(), u"COLUMN_NAME");
  // Calling the event directly raises the counter of the copy, which shows that the handler was
  // bound to the new form.
  read->AfterOpen(read);
  EXPECT_EQ(copy->opened, 1);

  for (const char16_t* name : {u"Active", u"Filtered", u"Filter", u"FilterOptions", u"IndexFieldNames", u"BeforeOpen",
                               u"AfterOpen", u"BeforeClose", u"AfterClose", u"BeforeScroll", u"AfterScroll",
                               u"OnFilterRecord", u"MetaDataKind", u"Restrictions", u"Connection"})
    EXPECT_NE(rtl::GetPropInfo(TMyMetaData::StaticClass(), name), nullptr) << rtl::StringToUTF8(name);
  // A form may name only a MySQL connection there.
  EXPECT_EQ(rtl::GetPropInfo(TMyMetaData::StaticClass(), u"Connection")->PropType()->ClassType,
            &TCustomMyConnection::StaticClass());
}

}  // namespace
}  // namespace velmora::dac
