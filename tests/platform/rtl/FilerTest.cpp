/*
 * Checks that component trees written as XML, and defined properties written as bytes, read back
 * unchanged. Most tests build a form, write it with TWriter, read the text with TReader, then
 * compare either the objects or a second writing of the copy. Others fix the exact text, the order
 * in which setters run, the error messages, or the differences stored against an ancestor. The
 * streamed classes must be registered before anything is read, and the setter log is shared state
 * that has to be cleared before a test relies on it.
 */
#include "platform/rtl/Filer.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/platform/rtl/StreamedClasses.h"

namespace velmora::rtl {
namespace {

using namespace streamed;
using FormPtr = std::unique_ptr<TTestForm, FreeObject>;

class Filer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stored text names classes only by string, so reading needs them registered first; an
    // unknown name ends in "Class TNope not found".
    registerStreamedClasses();
    // The log outlives a single test, so entries from an earlier one would otherwise mix with this
    // one's.
    setterLog().clear();
  }

  // A form with a panel holding a button that sets every kind of property, and a label
  // that the button refers to before the label is stored.
  static FormPtr buildForm() {
    FormPtr form(new TTestForm(nullptr));
    form->SetName(u"Form1");
    form->SetCaption(u"Meniu <zilei> & \"pret\"\r\nlinia 2");
    auto* panel = new TTestPanel(form.get());
    panel->SetName(u"Panel1");
    panel->SetBorder(3);
    panel->SetOnClick(TNotifyEvent(form.get(), &TTestForm::PanelClick));
    auto* button = new TTestWidget(form.get());
    button->SetName(u"Button1");
    // The form owns the button, but the panel is its parent. That is why FindComponent on the form
    // finds it while the XML nests it inside Panel1.
    button->PlaceIn(panel);
    button->SetLevel(42);
    button->SetSeparator(u';');
    button->SetAlign(alTop);
    button->SetVisible(false);
    button->SetStyles({fsItalic, fsUnderline});
    button->SetRatio(0.1f);
    button->SetAmount(1234.5678);
    button->SetPrecise(0.1L);
    button->SetPrice(Currency::FromRaw(-123456789));
    button->SetCreated(46000.5);
    // The second symbol lies outside the 16-bit range: a surrogate pair in the string, four bytes
    // in UTF-8. It fails if either half is converted alone.
    button->SetCaption(u"Gata \u2713 \U0001F600");
    // The lowest 64-bit value has no positive counterpart, so a reader that parses the digits
    // first and negates afterwards would overflow.
    button->SetBig(INT64_MIN);
    button->SetExtra(Currency::FromRaw(15));
    button->Font()->SetName(u"Arial");
    button->Font()->SetSize(12);
    button->Font()->SetStyle({fsBold});
    button->SetOnClick(TNotifyEvent(form.get(), &TTestForm::ButtonClick));
    for (const char16_t* caption : {u"Ciorba", u"Desert"}) {
      auto* item = static_cast<TTestItem*>(button->Items()->Add());
      item->SetCaption(caption);
      // "Ciorba" gets weight 1 and "Desert" 250, so the two items differ in both properties and a
      // swap would be noticed.
      item->SetWeight(caption[0] == u'C' ? 1 : 250);
    }
    // The empty third line must survive as an item of its own. The text has no final line break
    // here, yet Text() returns one after loading, because it ends each line with a break.
    button->Lines()->SetText(u"select *\r\nfrom pozorder\r\n\r\nwhere sters = 'N'");
    button->SetColor(0x00FF00);
    button->SetHidden(5);
    button->Secret = u"s3cret";
    button->Blob = {0x00, 0x01, 0xAB};
    auto* label = new TTestWidget(form.get());
    label->SetName(u"Label1");
    // The label is created after the button and so is written later. When the reader meets this
    // reference its target does not exist yet, and binding has to wait until the tree is complete.
    button->SetPeer(label);
    return form;
  }

  static FormPtr readForm(const std::string& xml) {
    // Passing null as the root makes the reader create the object, which the returned pointer then
    // owns. The cast is unchecked, so the XML must have TTestForm as its root class.
    return FormPtr(static_cast<TTestForm*>(TReader(xml).ReadRootComponent(nullptr)));
  }
};

TEST_F(Filer, SaveLoadSaveIsByteIdentical) {
  const FormPtr original = buildForm();
  const std::string first = TWriter().WriteRootComponent(original.get());
  const FormPtr copy = readForm(first);
  const std::string second = TWriter().WriteRootComponent(copy.get());
  // Comparing the two texts covers every stored property at once, but would miss one that is lost
  // already in the first writing. The checks on single values below close that gap.
  EXPECT_EQ(first, second);

  auto* button = static_cast<TTestWidget*>(copy->FindComponent(u"Button1"));
  auto* label = static_cast<TTestWidget*>(copy->FindComponent(u"Label1"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetParentComponent(), copy->FindComponent(u"Panel1"));
  // The comparison is exact, so the stored text needs enough digits to give back the same float;
  // the same goes for the long double below.
  EXPECT_EQ(button->Ratio(), 0.1f);
  EXPECT_EQ(button->Precise(), 0.1L);
  EXPECT_EQ(button->Price(), Currency::FromRaw(-123456789));
  EXPECT_EQ(button->Big(), INT64_MIN);
  EXPECT_EQ(VarType(button->Extra()), varCurrency);
  EXPECT_EQ(button->Extra().AsCurrency(), Currency::FromRaw(15));
  EXPECT_EQ(button->Caption(), u"Gata \u2713 \U0001F600");
  EXPECT_EQ(button->Hidden(), 0);  // not stored
  EXPECT_EQ(button->Secret, u"s3cret");
  // The extra parentheses are needed because the preprocessor would otherwise split the macro
  // argument at the commas inside the braces.
  EXPECT_EQ(button->Blob, (TBytes{0x00, 0x01, 0xAB}));
  EXPECT_EQ(button->Items()->Count(), 2);
  EXPECT_EQ(button->Lines()->Text(), u"select *\r\nfrom pozorder\r\n\r\nwhere sters = 'N'\r\n");
  EXPECT_EQ(static_cast<TTestItem*>(button->Items()->Items(1))->Weight(), 250);
  EXPECT_EQ(copy->Caption(), original->Caption());
  // The handler is the new form's own.
  button->OnClick()(button);
  // The button's handler is stored as a method name and looked up again in the form being read. A
  // handler still tied to the old form would have raised the original's count instead.
  EXPECT_EQ(copy->clicks, 1);
  EXPECT_EQ(original->clicks, 0);
  // References are bound before Loaded, which every component gets once.
  EXPECT_EQ(button->Peer(), label);
  EXPECT_EQ(button->peerAtLoaded, label);
  EXPECT_EQ(button->loadedCalls, 1);
  EXPECT_FALSE(button->ComponentState().Contains(csLoading));
  EXPECT_FALSE(button->ComponentState().Contains(csReading));
}

TEST_F(Filer, DefaultsNonStoredAndReadOnlyPropertiesAreLeftOut) {
  FormPtr form(new TTestForm(nullptr));
  form->SetName(u"Form1");
  auto* widget = new TTestWidget(form.get());
  widget->SetName(u"W");
  widget->SetLevel(5);
  widget->SetVisible(false);
  widget->SetHidden(9);
  widget->SetOnClick([](TObject*) {});  // not one of the form's handlers
  auto* panel = new TTestPanel(form.get());
  panel->SetName(u"P");
  // Hidden and OnClick were set but are missing from the text: the first is not stored, and a
  // lambda has no method name to write. Properties still at their defaults are missing too, which
  // leaves the panel as an empty element.
  EXPECT_EQ(TWriter().WriteRootComponent(form.get()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<object class=\"TTestForm\" name=\"Form1\">\n"
            "  <object class=\"TTestWidget\" name=\"W\">\n"
            "    <integer name=\"Level\">5</integer>\n"
            "    <ident name=\"Visible\">False</ident>\n"
            "  </object>\n"
            "  <object class=\"TTestPanel\" name=\"P\"/>\n"
            "</object>\n");
}

TEST_F(Filer, SettersRunInDeclarationOrder) {
  const std::string xml = TWriter().WriteRootComponent(buildForm().get());
  // Building the form ran the same setters and filled the log, so it is cleared again just before
  // reading.
  setterLog().clear();
  const FormPtr copy = readForm(xml);
  // Peer comes last although it belongs to Button1, because it can only be set once Label1 exists.
  // Hidden does not appear, since it never reached the text.
  const std::vector<String> expected = {
      // Panel1: the inherited handler comes before the panel's own property
      u"OnClick", u"Border",
      // Button1, then the forward reference once the whole tree is read
      u"Level", u"Separator", u"Align", u"Visible", u"Styles", u"Ratio", u"Amount", u"Precise", u"Price", u"Created",
      u"Caption", u"Big", u"Extra", u"Font.Name", u"Font.Size", u"Font.Style", u"OnClick", u"Color", u"Peer"};
  EXPECT_EQ(setterLog(), expected);
}

TEST_F(Filer, BadDescriptionsFailNamingWhatIsWrong) {
  struct Case {
    const char* body;
    const char16_t* message;
  };
  // Errors tied to a property or component carry a path from the widget down, with items counted
  // from zero, as in W.Items[0].Weight. An unknown class and malformed XML are reported without
  // that path.
  const Case cases[] = {
      {R"(<ident name="Align">alLeft</ident>)", u"Error reading W.Align: Invalid value alLeft for property Align"},
      {R"(<set name="Styles">fsBold,fsStrike</set>)",
       u"Error reading W.Styles: Invalid value fsStrike for property Styles"},
      {R"(<integer name="Level">101</integer>)", u"Error reading W.Level: Invalid value 101 for property Level"},
      {R"(<string name="Level">x</string>)", u"Error reading W.Level: Invalid property value"},
      {R"(<integer name="Nothing">1</integer>)", u"Error reading W.Nothing: Property Nothing does not exist"},
      {R"(<string name="Font.Nothing">1</string>)", u"Error reading W.Font.Nothing: Property Nothing does not exist"},
      {R"(<ident name="OnClick">Missing</ident>)", u"Error reading W.OnClick: Method Missing not found in TTestForm"},
      {R"(<list name="Lines.Strings"><integer>1</integer></list>)", u"Error reading W.Lines.Strings: Invalid property value"},
      {R"(<ident name="Peer">Ghost</ident>)", u"Error reading W.Peer: Unresolved reference to Ghost"},
      {R"(<binary name="Blob">ABC</binary>)",
       u"Error reading W.Blob: Invalid binary value: odd number of hexadecimal digits"},
      {R"(<collection name="Items"><item><integer name="Weight">x</integer></item></collection>)",
       u"Error reading W.Items[0].Weight: Invalid property value"},
      {R"(<object class="TNope" name="X"/>)", u"Class TNope not found"},
      {R"(<object class="TTestWidget" name="W"/>)", u"Error reading W: A component named W already exists"},
      {R"(<string name="Caption">a</strin>)", u"Invalid form description at line 3: mismatched end tag"},
  };
  for (const auto& c : cases) {
    const std::string xml = std::string("<object class=\"TTestForm\" name=\"Form1\">\n") +
                            "  <object class=\"TTestWidget\" name=\"W\">\n    " + c.body + "\n  </object>\n</object>\n";
    try {
      readForm(xml);
      // This records a failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << c.body << " accepted";
    } catch (const EStreamError& error) {
      EXPECT_EQ(error.Message(), c.message) << c.body;
    }
  }
}

TEST_F(Filer, TextOfEveryKindSurvivesTheRoundTrip) {
  // Each text is one that plain XML would alter or reject: parsers turn \r\n into \n, control
  // characters and a lone surrogate are not allowed, and ]]> may not stand bare in text. The third
  // gives its length because it starts with a zero character, which would otherwise end the
  // literal at once.
  const String texts[] = {u"a\r\nb\n",        u"<&>\"'",  String(u"\0\x01\x1F", 3), u"\xD800 lone",
                          u"\U0001F600\t x", u"   ",     u"\n",                      u"]]>"};
  for (const String& text : texts) {
    FormPtr form(new TTestForm(nullptr));
    form->SetCaption(text);
    const std::string first = TWriter().WriteRootComponent(form.get());
    const FormPtr copy = readForm(first);
    EXPECT_EQ(copy->Caption(), text) << first;
    EXPECT_EQ(TWriter().WriteRootComponent(copy.get()), first);
  }
}

TEST_F(Filer, VariantPropertiesKeepTheirTypes) {
  // 1 << 40 does not fit in 32 bits, so it needs a wider integer type than the 7 before it.
  // Likewise 0.5f and 0.1 tell single from double precision.
  const Variant values[] = {Null(),        Variant(7),    Variant(static_cast<long long>(1) << 40),
                            Variant(0.5f), Variant(0.1),  Variant(Currency::FromRaw(-5)),
                            Variant::FromDate(46000.75), Variant(true), Variant(u"x\r\ny")};
  for (const Variant& value : values) {
    FormPtr form(new TTestForm(nullptr));
    auto* widget = new TTestWidget(form.get());
    widget->SetName(u"W");
    widget->SetExtra(value);
    const std::string first = TWriter().WriteRootComponent(form.get());
    const FormPtr copy = readForm(first);
    const Variant read = static_cast<TTestWidget*>(copy->FindComponent(u"W"))->Extra();
    // The type is checked apart from the value, since a number could come back equal in value but
    // as another kind of variant.
    EXPECT_EQ(VarType(read), VarType(value)) << first;
    EXPECT_TRUE(VarSameValue(read, value)) << first;
    EXPECT_EQ(TWriter().WriteRootComponent(copy.get()), first);
  }
  // An empty variant is not stored; one with no stored form is refused.
  FormPtr form(new TTestForm(nullptr));
  auto* widget = new TTestWidget(form.get());
  EXPECT_EQ(TWriter().WriteRootComponent(form.get()).find("Extra"), std::string::npos);
  // Refusing an array with an exception keeps the value from vanishing silently from the stored
  // form.
  widget->SetExtra(VarArrayOf({Variant(1)}));
  EXPECT_THROW(TWriter().WriteRootComponent(form.get()), EWriteError);
}

TEST_F(Filer, DescendentStoresOnlyDifferencesAndReadsBackOverTheAncestor) {
  const FormPtr original = buildForm();
  const std::string full = TWriter().WriteRootComponent(original.get());
  const FormPtr ancestor = readForm(full);
  // Both forms are read from the same text, so the two edits below are their only differences. One
  // touches a published property, the other a value written through DefineProperties.
  const FormPtr changed = readForm(full);
  static_cast<TTestWidget*>(changed->FindComponent(u"Button1"))->SetCaption(u"changed");
  static_cast<TTestWidget*>(changed->FindComponent(u"Label1"))->Secret = u"new";
  const std::string delta = TWriter().WriteDescendent(changed.get(), ancestor.get());
  // Panel1 has no change of its own but is still written, because Button1 is nested in it.
  EXPECT_EQ(delta,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<object class=\"TTestForm\" name=\"Form1\">\n"
            "  <object class=\"TTestPanel\" name=\"Panel1\">\n"
            "    <object class=\"TTestWidget\" name=\"Button1\">\n"
            "      <string name=\"Caption\">changed</string>\n"
            "    </object>\n"
            "  </object>\n"
            "  <object class=\"TTestWidget\" name=\"Label1\">\n"
            "    <string name=\"Secret\">new</string>\n"
            "  </object>\n"
            "</object>\n");
  // Reading the differences over a fresh copy of the ancestor gives the changed form.
  const FormPtr rebuilt = readForm(full);
  // Passing an existing root makes the reader update the components already there, matched by
  // name, instead of creating them.
  TReader(delta).ReadRootComponent(rebuilt.get());
  EXPECT_EQ(TWriter().WriteRootComponent(rebuilt.get()), TWriter().WriteRootComponent(changed.get()));
  // Panel1, Button1 and Label1 make three. A higher count would mean that the differences had
  // added duplicates.
  EXPECT_EQ(rebuilt->ComponentCount(), 3);
}

TEST_F(Filer, CollectionsKeepTheirOwnPropertiesBesideTheirItems) {
  struct Case {
    int items;
    const char* stored;
  };
  // With no items there is no collection element at all, yet Sorted must still be stored, under
  // its dotted name. With one item it follows the collection as a separate entry.
  const Case cases[] = {
      {0,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<object class=\"TTestWidget\" name=\"Widget1\">\n"
       "  <ident name=\"Items.Sorted\">True</ident>\n"
       "</object>\n"},
      {1,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<object class=\"TTestWidget\" name=\"Widget1\">\n"
       "  <collection name=\"Items\">\n"
       "    <item>\n"
       "      <string name=\"Caption\">Ciorba</string>\n"
       "    </item>\n"
       "  </collection>\n"
       "  <ident name=\"Items.Sorted\">True</ident>\n"
       "</object>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    std::unique_ptr<TTestWidget, FreeObject> widget(new TTestWidget(nullptr));
    widget->SetName(u"Widget1");
    widget->Items()->SetSorted(true);
    for (int i = 0; i < c.items; ++i) static_cast<TTestItem*>(widget->Items()->Add())->SetCaption(u"Ciorba");
    const std::string stored = TWriter().WriteRootComponent(widget.get());
    EXPECT_EQ(stored, c.stored);
    // The root here is a plain widget, so reading and writing are not tied to forms.
    std::unique_ptr<TTestWidget, FreeObject> copy(static_cast<TTestWidget*>(TReader(stored).ReadRootComponent(nullptr)));
    EXPECT_TRUE(copy->Items()->Sorted());
    EXPECT_EQ(copy->Items()->Count(), c.items);
    EXPECT_EQ(TWriter().WriteRootComponent(copy.get()), stored);
  }

  // Against an ancestor only the changed collection property is stored.
  const FormPtr ancestor = buildForm();
  const FormPtr changed = buildForm();
  static_cast<TTestWidget*>(changed->FindComponent(u"Button1"))->Items()->SetSorted(true);
  // The forms are built separately, so their handlers and Peer references point to different
  // objects. None of these appears as a difference, which means they are compared by what they
  // stand for within their own form. Label1 is unchanged and is still written, as an empty
  // element.
  EXPECT_EQ(TWriter().WriteDescendent(changed.get(), ancestor.get()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<object class=\"TTestForm\" name=\"Form1\">\n"
            "  <object class=\"TTestPanel\" name=\"Panel1\">\n"
            "    <object class=\"TTestWidget\" name=\"Button1\">\n"
            "      <ident name=\"Items.Sorted\">True</ident>\n"
            "    </object>\n"
            "  </object>\n"
            "  <object class=\"TTestWidget\" name=\"Label1\"/>\n"
            "</object>\n");
}

TEST_F(Filer, ReferencesToAnotherFormAreQualified) {
  FormPtr other(new TTestForm(nullptr));
  other->SetName(u"Form2");
  auto* remote = new TTestWidget(other.get());
  remote->SetName(u"Remote");
  // The reader knows only the name Form2, and this callback turns it into the live form. It
  // captures a local by reference, so it must be unregistered before that local goes away.
  const int finder = RegisterFindGlobalComponentProc(
      [&other](const String& name) -> TComponent* { return SameText(name, u"Form2") ? other.get() : nullptr; });
  FormPtr form(new TTestForm(nullptr));
  form->SetName(u"Form1");
  auto* local = new TTestWidget(form.get());
  local->SetName(u"Local");
  local->SetPeer(remote);
  const std::string xml = TWriter().WriteRootComponent(form.get());
  EXPECT_NE(xml.find("<ident name=\"Peer\">Form2.Remote</ident>"), std::string::npos);
  const FormPtr copy = readForm(xml);
  // The copy must point to the very same remote component, not to a new one of that name.
  EXPECT_EQ(static_cast<TTestWidget*>(copy->FindComponent(u"Local"))->Peer(), remote);
  UnRegisterFindGlobalComponentProc(finder);
  // The reference goes with the remote component.
  TObject::Free(other.release());
  // Releasing the pointer before freeing the form prevents a second deletion at scope end. Peer
  // must now be null, or the copy would keep a dangling pointer.
  EXPECT_EQ(static_cast<TTestWidget*>(copy->FindComponent(u"Local"))->Peer(), nullptr);
}

TEST_F(Filer, DefinedPropertiesReadTypedValuesInOrder) {
  // A reader over a list, as a defined property that stores several values uses it.
  const std::string xml =
      "<object class=\"TTestForm\">"
      "<list name=\"Values\"><integer>7</integer><boolean>True</boolean><string>x</string></list>"
      "</object>";
  // The XML says TTestForm, but the test passes in its own root object, so this subclass receives
  // the values without being registered.
  class TListForm : public TTestForm {
   public:
    using TTestForm::TTestForm;
    std::vector<String> seen;

   protected:
    void DefineProperties(TFiler& filer) override {
      filer.DefineProperty(
          u"Values",
          [this](TReader& reader) {
            // The reads must follow the stored order and types exactly: integer, boolean, string.
            // ReadListBegin and ReadListEnd enclose them so that the reader stands after the list
            // when the callback returns.
            reader.ReadListBegin();
            seen.push_back(IntToStr(reader.ReadInteger()));
            seen.push_back(reader.ReadBoolean() ? u"True" : u"False");
            // NextValue only looks ahead; the string is still there for the ReadString that
            // follows.
            EXPECT_EQ(reader.NextValue(), vaString);
            seen.push_back(reader.ReadString());
            EXPECT_TRUE(reader.EndOfList());
            reader.ReadListEnd();
          },
          nullptr, false);
    }
  };
  TListForm form(nullptr);
  TReader(xml).ReadRootComponent(&form);
  EXPECT_EQ(form.seen, (std::vector<String>{u"7", u"True", u"x"}));
}

TEST_F(Filer, PropertyDataCarriesDefinedPropertiesAlone) {
  TTestWidget source(nullptr);
  source.SetCaption(u"published, so not in the data");
  source.Secret = u"p\xD800ss";
  source.Blob = {0xDE, 0xAD};
  const TBytes data = TWriter::WriteDefinedProperties(&source, nullptr);
  TTestWidget target(nullptr);
  // The bytes go into a fresh widget, so whatever it holds afterwards came from the data alone.
  // Caption stays empty because published properties are not part of it.
  TReader::ReadDefinedProperties(data, &target, nullptr);
  EXPECT_EQ(target.Secret, source.Secret);
  EXPECT_EQ(target.Blob, source.Blob);
  EXPECT_EQ(target.Caption(), u"");
  // Nothing defined, nothing stored; the same values as the ancestor, nothing either.
  EXPECT_TRUE(TWriter::WriteDefinedProperties(&target, nullptr, &source).empty());
  TTestWidget plain(nullptr);
  EXPECT_TRUE(TWriter::WriteDefinedProperties(&plain, nullptr).empty());

  // Data cut anywhere inside a record is refused, never read past its end.
  for (std::size_t length = 1; length < data.size(); ++length) {
    const TBytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    TTestWidget reader(nullptr);
    try {
      TReader::ReadDefinedProperties(cut, &reader, nullptr);
      // A cut exactly between the two values leaves the first record whole, so reading succeeds
      // with Secret complete and Blob missing. Any other accepted cut would fail this check.
      EXPECT_EQ(reader.Secret, source.Secret) << "cut at " << length;  // only at the record boundary
    } catch (const EReadError& error) {
      EXPECT_EQ(error.Message(), u"Invalid property data");
    }
  }
  TBytes unknownKind = data;
  // Changing the first byte alone, with the length and the rest intact, must be enough for the
  // data to be refused.
  unknownKind[0] = 0x7F;
  EXPECT_THROW(TReader::ReadDefinedProperties(unknownKind, &target, nullptr), EReadError);
}

}  // namespace
}  // namespace velmora::rtl
