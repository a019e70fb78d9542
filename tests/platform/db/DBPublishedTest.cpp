#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"
#include "tests/support/ArrayDataSet.h"

namespace velmora::db {
namespace {

using rtl::TPublishedTable;

std::vector<String> names(const std::vector<const rtl::TPropInfo*>& list) {
  std::vector<String> result;
  for (const rtl::TPropInfo* prop : list) result.push_back(prop->Name());
  return result;
}

// The least a connection needs to be written and read: a flag in place of a real link, so
// DoConnect cannot fail.
class TFormConnection : public TCustomConnection {
  VELMORA_CLASS(TFormConnection, TCustomConnection)
 public:
  explicit TFormConnection(TComponent* owner) : TCustomConnection(owner) {}

 protected:
  bool GetConnected() const override { return connected_; }
  void DoConnect() override { connected_ = true; }
  void DoDisconnect() override { connected_ = false; }

 private:
  bool connected_ = false;
};

// A query as a data-access layer adds one: a connection and parameters of its own.
class TFormQuery : public test::TArrayDataSet {
  VELMORA_CLASS(TFormQuery, test::TArrayDataSet)
 public:
  explicit TFormQuery(TComponent* owner) : TArrayDataSet(owner), params_(std::make_unique<TParams>(this)) {}
  TCustomConnection* Connection() const { return connection_; }
  void SetConnection(TCustomConnection* connection) { connection_ = connection; }
  TParams* Params() const { return params_.get(); }
  // Copies the values into the collection the query already owns. The pointer is not replaced, so
  // the caller keeps its own object and params_ stays the single owner.
  void SetParams(TParams* params) { params_->Assign(params); }

  // Adds just the two properties of this class; those of its ancestors come from their own tables.
  // Connection is a plain pointer to another component of the form, while Params is an object
  // owned by the query.
  static void DefinePublished(TPublishedTable& table) {
    VELMORA_PROPERTY(table, TFormQuery, Connection);
    VELMORA_PROPERTY(table, TFormQuery, Params);
  }

 private:
  TCustomConnection* connection_ = nullptr;
  std::unique_ptr<TParams> params_;
};

class TOrderForm : public TComponent {
  VELMORA_CLASS(TOrderForm, TComponent)
 public:
  explicit TOrderForm(TComponent* owner) : TComponent(owner) {}

  void OrdersCalcFields(TDataSet*) { ++calculations; }
  // Puts a fixed text in place of the value, so a test can tell from the result that the handler
  // ran.
  void TotalGetText(TField*, String& text, bool) { text = u"total"; }
  void SourceStateChange(TObject*) { ++stateChanges; }
  int calculations = 0;
  int stateChanges = 0;

  // A handler is saved as the name of its method, and the reader looks that name up here to bind
  // it to the new form. A handler set on a component of the form therefore needs its method in
  // this table.
  static void DefineMethods(rtl::TMethodTable& table) {
    VELMORA_METHOD(table, TOrderForm, OrdersCalcFields);
    VELMORA_METHOD(table, TOrderForm, TotalGetText);
    VELMORA_METHOD(table, TOrderForm, SourceStateChange);
  }
  // Fields are stored inside their dataset, everything else at the top.
  void GetChildren(const rtl::TGetChildProc& proc, TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) {
      // A field is owned by the form but has its dataset as parent, so passing it on here would
      // write it a second time. Of the ten components buildForm creates, the six fields are
      // skipped and Connection1, Menu, Orders and Source1 go out.
      if (Components(i)->GetParentComponent() == nullptr) proc(Components(i));
    }
  }
};

using FormPtr = std::unique_ptr<TOrderForm, rtl::FreeObject>;

template <class F>
F* addField(TOrderForm* form, TDataSet* dataSet, const String& name) {
  // The form owns the field and the dataset merely lists it. The component name joins both names,
  // as in Orders + QTY = OrdersQTY, so equal field names in two datasets cannot clash; the dataset
  // must therefore be named before its fields are added.
  auto* field = new F(form);
  field->SetName(dataSet->Name() + name);
  field->SetFieldName(name);
  field->SetDataSet(dataSet);
  return field;
}

class DBPublished : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reader creates objects from class names in the XML, so each component class the form
    // uses has to be registered, the form's own included. This runs before each test of the
    // fixture, so registering a class again has to be accepted.
    rtl::RegisterClasses({&TOrderForm::StaticClass(), &TFormConnection::StaticClass(), &TFormQuery::StaticClass(),
                          &TDataSource::StaticClass(), &TIntegerField::StaticClass(), &TStringField::StaticClass(),
                          &TFloatField::StaticClass()});
  }

  // A connection, a menu and an order query with data, lookup and calculated fields and a
  // parameter, a data source, and handlers of three event types.
  static FormPtr buildForm() {
    FormPtr form(new TOrderForm(nullptr));
    form->SetName(u"OrderForm");
    auto* connection = new TFormConnection(form.get());
    connection->SetName(u"Connection1");
    connection->SetLoginPrompt(true);

    auto* menu = new TFormQuery(form.get());
    menu->SetName(u"Menu");
    menu->SetConnection(connection);
    addField<TIntegerField>(form.get(), menu, u"ID");
    addField<TStringField>(form.get(), menu, u"NAME")->SetSize(30);

    auto* orders = new TFormQuery(form.get());
    orders->SetName(u"Orders");
    orders->SetConnection(connection);
    orders->SetFilter(u"QTY > 0");
    TParam* param = orders->Params()->CreateParam(ftInteger, u"DAY", ptInput);
    param->SetValue(Variant(3));
    orders->OnCalcFields = TDataSetNotifyEvent(form.get(), &TOrderForm::OrdersCalcFields);
    addField<TIntegerField>(form.get(), orders, u"MENU_ID")->SetRequired(true);
    addField<TIntegerField>(form.get(), orders, u"QTY")->SetDisplayLabel(u"Quantity");
    // DISH takes its value from Menu: the MENU_ID of the order is looked up in Menu's ID, and the
    // NAME found there is shown.
    auto* dish = addField<TStringField>(form.get(), orders, u"DISH");
    dish->SetFieldKind(fkLookup);
    dish->SetLookupDataSet(menu);
    dish->SetKeyFields(u"MENU_ID");
    dish->SetLookupKeyFields(u"ID");
    dish->SetLookupResultField(u"NAME");
    auto* total = addField<TFloatField>(form.get(), orders, u"TOTAL");
    total->SetFieldKind(fkCalculated);
    total->OnGetText = TFieldGetTextEvent(form.get(), &TOrderForm::TotalGetText);

    auto* source = new TDataSource(form.get());
    source->SetName(u"Source1");
    source->SetDataSet(orders);
    source->SetAutoEdit(false);
    source->OnStateChange = rtl::TNotifyEvent(form.get(), &TOrderForm::SourceStateChange);
    return form;
  }

  static FormPtr readForm(const std::string& xml) {
    // The cast holds only for XML whose root is a TOrderForm. A read error passes through to the
    // caller, and no FormPtr is made.
    return FormPtr(static_cast<TOrderForm*>(rtl::TReader(xml).ReadRootComponent(nullptr)));
  }
};

TEST_F(DBPublished, AFormWithPersistentFieldsSavesLoadsAndSavesAgainByteIdentical) {
  // The temporary form lives until the end of the full expression, long enough for the writer to
  // finish with it.
  const std::string first = rtl::TWriter().WriteRootComponent(buildForm().get());
  const FormPtr copy = readForm(first);
  // Equal text after a second save shows that reading lost or altered nothing the writer stores.
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(copy.get()), first);

  auto* menu = static_cast<TFormQuery*>(copy->FindComponent(u"Menu"));
  auto* orders = static_cast<TFormQuery*>(copy->FindComponent(u"Orders"));
  ASSERT_NE(orders, nullptr);
  // The reference leads to the connection inside the copy, since FindComponent searches the copy.
  EXPECT_EQ(orders->Connection(), copy->FindComponent(u"Connection1"));
  std::vector<String> fieldNames;
  // Each field goes back to its dataset, yet its owner is the form, as in addField. Their order
  // has to survive as well.
  for (TField* field : orders->Fields()) {
    EXPECT_EQ(field->DataSet(), orders);
    EXPECT_EQ(field->Owner(), copy.get());
    fieldNames.push_back(field->FieldName());
  }
  EXPECT_EQ(fieldNames, (std::vector<String>{u"MENU_ID", u"QTY", u"DISH", u"TOTAL"}));
  EXPECT_EQ(menu->Fields().Count(), 2);
  TField* dish = orders->FieldByName(u"DISH");
  EXPECT_EQ(dish->FieldKind(), fkLookup);
  EXPECT_EQ(dish->LookupDataSet(), menu);
  EXPECT_EQ(dish->LookupResultField(), u"NAME");
  EXPECT_EQ(orders->FieldByName(u"TOTAL")->FieldKind(), fkCalculated);
  EXPECT_TRUE(orders->FieldByName(u"MENU_ID")->Required());
  EXPECT_EQ(orders->FieldByName(u"QTY")->DisplayLabel(), u"Quantity");
  EXPECT_EQ(orders->Params()->ParamByName(u"DAY")->AsInteger(), 3);

  // The handlers are bound to the new form.
  orders->OnCalcFields(orders);
  EXPECT_EQ(copy->calculations, 1);
  String text;
  // The handler ignores its field argument, so null will do here.
  orders->FieldByName(u"TOTAL")->OnGetText(nullptr, text, true);
  EXPECT_EQ(text, u"total");
  auto* source = static_cast<TDataSource*>(copy->FindComponent(u"Source1"));
  source->OnStateChange(source);
  EXPECT_EQ(copy->stateChanges, 1);
}

TEST_F(DBPublished, AHandlerOfAnotherSignatureIsRefusedWhileReading) {
  std::string xml = rtl::TWriter().WriteRootComponent(buildForm().get());
  // The angle brackets make the search match a whole value, and the assertion below stops the test
  // before replace() could be given npos.
  const std::string bound = ">SourceStateChange<";
  const std::size_t at = xml.find(bound);
  ASSERT_NE(at, std::string::npos);
  xml.replace(at, bound.size(), ">OrdersCalcFields<");
  try {
    readForm(xml);
    FAIL() << "read a handler of the wrong signature";
  } catch (const rtl::EReadError& error) {
    // The message names the component and property, the method, and both event types, so a bad
    // form can be traced to one line of it.
    EXPECT_EQ(error.Message(),
              u"Error reading Source1.OnStateChange: Method OrdersCalcFields of type TDataSetNotifyEvent does not fit "
              u"TNotifyEvent");
  }
}

// Publishes one property of its own over what every dataset publishes.
class TLimitedDataSet : public test::TArrayDataSet {
  VELMORA_CLASS(TLimitedDataSet, test::TArrayDataSet)
 public:
  explicit TLimitedDataSet(TComponent* owner) : TArrayDataSet(owner) {}
  Integer MaxRows() const { return maxRows_; }
  void SetMaxRows(Integer value) { maxRows_ = value; }
  static void DefinePublished(TPublishedTable& table) { VELMORA_PROPERTY(table, TLimitedDataSet, MaxRows).Default(0); }

 private:
  Integer maxRows_ = 0;
};

TEST(DataSetPublishing, ADescendantSeesEveryDataSetPropertyAndEventInOrderThenItsOwn) {
  const std::vector<String> expected = {
      u"Name",          u"Tag",          u"Active",        u"AutoCalcFields", u"Constraints",  u"FieldDefs",
      u"Filter",        u"Filtered",     u"FilterOptions", u"ObjectView",     u"BeforeOpen",   u"AfterOpen",
      u"BeforeClose",   u"AfterClose",   u"BeforeInsert",  u"AfterInsert",    u"BeforeEdit",   u"AfterEdit",
      u"BeforePost",    u"AfterPost",    u"BeforeCancel",  u"AfterCancel",    u"BeforeDelete", u"AfterDelete",
      u"BeforeScroll",  u"AfterScroll",  u"BeforeRefresh", u"AfterRefresh",   u"OnCalcFields", u"OnDeleteError",
      u"OnEditError",   u"OnFilterRecord", u"OnNewRecord", u"OnPostError",    u"MaxRows"};
  // The whole list is compared in order: 34 inherited names, then MaxRows. Publishing, dropping or
  // moving a dataset property means changing this list too.
  EXPECT_EQ(names(rtl::GetPropList(TLimitedDataSet::StaticClass())), expected);

  struct Case {
    const char16_t* prop;
    const char16_t* typeName;
  };
  const Case cases[] = {{u"BeforeOpen", u"TDataSetNotifyEvent"}, {u"OnPostError", u"TDataSetErrorEvent"},
                        {u"OnFilterRecord", u"TFilterRecordEvent"}, {u"FilterOptions", u"set of TFilterOption"},
                        {u"MaxRows", u"Integer"}};
  for (const auto& c : cases) {
    const rtl::TPropInfo* prop = rtl::GetPropInfo(TLimitedDataSet::StaticClass(), c.prop);
    ASSERT_NE(prop, nullptr) << rtl::StringToUTF8(c.prop);
    EXPECT_EQ(prop->PropType()->Name, c.typeName);
  }

  // A published event is the member itself: assigning through the type information
  // reaches the dataset's own handler, hooks included.
  TLimitedDataSet dataSet(nullptr);
  bool asked = false;
  const rtl::TPropInfo& onFilter = *rtl::GetPropInfo(dataSet, u"OnFilterRecord");
  // The std::any must hold a TFilterRecordEvent, not the bare lambda, because std::any gives back
  // its content only under the exact type that was stored.
  onFilter.Access().SetMethod(dataSet, std::any(TFilterRecordEvent([&](TDataSet*, bool&) { asked = true; })));
  bool accept = true;
  dataSet.OnFilterRecord(&dataSet, accept);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(onFilter.Access().MethodAssigned(dataSet));
}

// A control as the user-interface layer binds one: it registers how it takes the focus.
struct TTestEdit {
  explicit TTestEdit(TDataSource* source, const String& fieldName) {
    link.SetDataSource(source);
    link.SetFieldName(fieldName);
    // The handler captures this, so a TTestEdit must stay where it was built and not be copied or
    // moved.
    link.OnFocusControl = [this](TObject*) { ++focused; };
  }
  TFieldDataLink link;
  int focused = 0;
};

class FieldDataLinkFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.reset(new TComponent(nullptr));
    dataSet_ = new test::TArrayDataSet(root_.get());
    // Both fields are required, so a record with either one left empty is refused by Post().
    dataSet_->FieldDefs().Add(u"ID", ftInteger, 0, true);
    dataSet_->FieldDefs().Add(u"NAME", ftString, 10, true);
    source_ = new TDataSource(root_.get());
    source_->SetDataSet(dataSet_);
    dataSet_->Open();
  }

  std::unique_ptr<TComponent, rtl::FreeObject> root_;
  test::TArrayDataSet* dataSet_ = nullptr;
  TDataSource* source_ = nullptr;
};

TEST_F(FieldDataLinkFocus, AnEmptyRequiredFieldFocusesTheFirstControlBoundToIt) {
  TTestEdit idEdit(source_, u"ID");
  TTestEdit nameEdit(source_, u"NAME");
  TTestEdit secondNameEdit(source_, u"NAME");
  dataSet_->Append();
  dataSet_->FieldByName(u"ID")->SetAsInteger(1);
  try {
    dataSet_->Post();
    FAIL() << "posted a record without its required value";
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Field 'NAME' must have a value");
  }
  // ID has a value and NAME does not, so the request goes to the controls bound to NAME and ends
  // with the first that takes it.
  EXPECT_EQ(idEdit.focused, 0);
  EXPECT_EQ(nameEdit.focused, 1);
  EXPECT_EQ(secondNameEdit.focused, 0);
  dataSet_->Cancel();
}

TEST_F(FieldDataLinkFocus, EditingNeedsAnEditingDataSetAndAModifiableLinkAndField) {
  struct Case {
    const char* name;
    bool linkReadOnly;
    bool fieldReadOnly;
    bool edit;
    bool canModify;
    bool editing;
  };
  // CanModify() depends on the two read-only flags alone, as the browsing row shows. Editing()
  // also needs the dataset in edit state, and stays false when either flag is set even though
  // Edit() was called.
  const Case cases[] = {
      {"browsing", false, false, false, true, false},
      {"editing", false, false, true, true, true},
      {"read-only link", true, false, true, false, false},
      {"read-only field", false, true, true, false, false},
  };
  // Edit() on an empty dataset would insert, so one record is stored first.
  dataSet_->AppendRecord({Variant(1), Variant(u"soup")});
  for (const auto& c : cases) {
    TTestEdit edit(source_, u"NAME");
    edit.link.SetReadOnly(c.linkReadOnly);
    // Set in each round, also to false, because the field is shared by all rows while the link is
    // new each time.
    dataSet_->FieldByName(u"NAME")->SetReadOnly(c.fieldReadOnly);
    if (c.edit) dataSet_->Edit();
    EXPECT_EQ(edit.link.CanModify(), c.canModify) << c.name;
    EXPECT_EQ(edit.link.Editing(), c.editing) << c.name;
    // Runs for the browsing row too, so Cancel() must accept a dataset that is not being edited.
    dataSet_->Cancel();
  }
}

}  // namespace
}  // namespace velmora::db
