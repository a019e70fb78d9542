/*
 * Exercises published properties: listing and finding them, their type descriptors, access as
 * text, as Variants and as typed values, event handlers found by name, and the text form of
 * floating-point numbers. Most tests look up a TPropInfo by class and name and then apply it to a
 * separate object, usually a TTestWidget. The widget's setters report to the shared setterLog(),
 * so a test clears it right before the write it checks.
 */
#include "platform/rtl/Reflection.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <limits>
#include <vector>

#include "tests/platform/rtl/StreamedClasses.h"

namespace velmora::rtl {
namespace {

using namespace streamed;

// Reduces property records to their names in the same order, so that a whole list can be compared
// at once. The entries must not be null.
std::vector<String> names(const std::vector<const TPropInfo*>& list) {
  std::vector<String> result;
  for (const TPropInfo* prop : list) result.push_back(prop->Name());
  return result;
}

TEST(PublishedProperties, AncestorsFirstThenOwnInDeclarationOrder) {
  // Publishes nothing itself, so its list is exactly TComponent's: Name and Tag.
  class TQuiet : public TComponent {
    VELMORA_CLASS(TQuiet, TComponent)
  };
  // Name and Tag come from TComponent and lead the list; the widget's own properties follow. The
  // order is part of what is checked, and the next test relies on Align being at index 4.
  const std::vector<String> widget = {u"Name", u"Tag", u"Level",   u"Separator", u"Align", u"Visible", u"Styles", u"Ratio",
                                      u"Amount",  u"Precise",   u"Price", u"Created", u"Caption", u"Big",  u"Extra", u"Font",
                                      u"Peer",    u"OnClick",   u"Items",   u"Lines",   u"Color",   u"Hidden", u"Trace"};
  EXPECT_EQ(names(GetPropList(TTestWidget::StaticClass())), widget);
  std::vector<String> panel = widget;
  // Border is the only addition. The panel also republishes Align, but that must not make a second
  // entry.
  panel.push_back(u"Border");
  EXPECT_EQ(names(GetPropList(TTestPanel::StaticClass())), panel);
  // A class that publishes nothing of its own has its parent's list.
  EXPECT_EQ(names(GetPropList(TTestForm::StaticClass(), TTypeKinds{tkInteger, tkInt64, tkUString})),
            (std::vector<String>{u"Caption", u"Name", u"Tag"}));
  EXPECT_EQ(names(GetPropList(TQuiet::StaticClass())), (std::vector<String>{u"Name", u"Tag"}));
}

TEST(PublishedProperties, RepublishingChangesTheDefaultInPlace) {
  const TPropInfo* widgetAlign = GetPropInfo(TTestWidget::StaticClass(), u"Align");
  const TPropInfo* panelAlign = GetPropInfo(TTestPanel::StaticClass(), u"align");
  ASSERT_NE(panelAlign, nullptr);
  EXPECT_EQ(widgetAlign->Default(), alNone);
  EXPECT_EQ(panelAlign->Default(), alClient);
  // The panel's record takes over the inherited slot: after Name 0, Tag 1, Level 2 and Separator
  // 3, Align is still at 4, though its default has changed from alNone to alClient.
  EXPECT_EQ(GetPropList(TTestPanel::StaticClass())[4], panelAlign);
}

TEST(PublishedProperties, TypeDescriptorsKeepKindsAndAliasNames) {
  struct Case {
    const char16_t* prop;
    TTypeKind kind;
    const char16_t* typeName;
  };
  // The kind alone does not identify a type. Level and Color are both tkInteger, and Ratio and
  // Created are both tkFloat, yet each descriptor keeps its own type name. Visible shows that a
  // Boolean counts as an enumeration.
  const Case cases[] = {{u"Level", tkInteger, u"TLevel"},       {u"Separator", tkWChar, u"Char"},
                        {u"Align", tkEnumeration, u"TTestAlign"}, {u"Visible", tkEnumeration, u"Boolean"},
                        {u"Styles", tkSet, u"set of TTestStyle"}, {u"Ratio", tkFloat, u"Single"},
                        {u"Created", tkFloat, u"TDateTime"},    {u"Caption", tkUString, u"string"},
                        {u"Big", tkInt64, u"Int64"},            {u"Font", tkClass, u"TTestFont"},
                        {u"Peer", tkClass, u"TTestWidget"},     {u"OnClick", tkMethod, u"TNotifyEvent"},
                        {u"Color", tkInteger, u"TColor"}};
  for (const auto& c : cases) {
    const TPropInfo* prop = GetPropInfo(TTestWidget::StaticClass(), c.prop);
    // Ends the test on an unknown name, since the lines below dereference the record.
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->PropType()->Kind, c.kind) << StringToUTF8(c.prop);
    EXPECT_EQ(prop->PropType()->Name, c.typeName);
  }
  // This upper bound is what makes the text 101 invalid for Level in the range test further down.
  EXPECT_EQ(GetPropInfo(TTestWidget::StaticClass(), u"Level")->PropType()->MaxValue, 100);
  EXPECT_EQ(GetPropInfo(TTestWidget::StaticClass(), u"Font")->PropType()->ClassType, &TTestFont::StaticClass());
}

TEST(PublishedProperties, ListsByKindAreSortedByName) {
  const auto ordinals = GetPropList(TTestPanel::StaticClass(), TTypeKinds{tkInteger, tkEnumeration});
  // Asking by kind gives name order in place of declaration order: Level is declared before Align
  // but comes after it here, and Border moves from last place to second.
  EXPECT_EQ(names(ordinals), (std::vector<String>{u"Align", u"Border", u"Color", u"Hidden", u"Level", u"Visible"}));
  EXPECT_EQ(names(GetPropList(TTestPanel::StaticClass(), TTypeKinds{tkClass, tkMethod})),
            (std::vector<String>{u"Font", u"Items", u"Lines", u"OnClick", u"Peer"}));
  EXPECT_EQ(GetPropInfo(TTestPanel::StaticClass(), u"Name")->PropType()->Name, u"TComponentName");
}

TEST(PropertyAccess, ValuesAsTextThroughTheRealSetters) {
  struct Case {
    const char16_t* prop;
    const char16_t* text;
    const char16_t* readBack;
  };
  // Enumerations take a name in any case or an ordinal, so 3 gives alClient. Sets take names, with
  // or without brackets, or a bit mask: 5 is 1 + 4, which gives fsBold and fsUnderline, and empty
  // text is the empty set. The long Price is the largest Currency and Big is the smallest Int64,
  // so both check the ends of their ranges.
  const Case cases[] = {{u"Level", u"42", u"42"},           {u"Separator", u";", u";"},
                        {u"Align", u"altop", u"alTop"},     {u"Align", u"3", u"alClient"},
                        {u"Visible", u"False", u"False"},   {u"Styles", u"[fsItalic, fsUnderline]", u"fsItalic,fsUnderline"},
                        {u"Styles", u"5", u"fsBold,fsUnderline"}, {u"Styles", u"", u""},
                        {u"Ratio", u"0.1", u"0.1"},         {u"Amount", u"-2.5e-300", u"-2.5e-300"},
                        {u"Precise", u"0.1", u"0.1"},       {u"Price", u"-12.345", u"-12.345"},
                        {u"Price", u"922337203685477.5807", u"922337203685477.5807"},       {u"Caption", u"Gata", u"Gata"},
                        {u"Big", u"-9223372036854775808", u"-9223372036854775808"}};
  for (const auto& c : cases) {
    TTestWidget widget(nullptr);
    // Cleared after the widget is made and just before the write, so that the log holds this row's
    // write and nothing earlier.
    setterLog().clear();
    SetPropText(widget, c.prop, c.text);
    EXPECT_EQ(GetPropText(widget, c.prop), c.readBack) << StringToUTF8(c.prop);
    // Exactly one entry shows that the text went through the real setter once and that reading
    // back called no setter.
    EXPECT_EQ(setterLog(), std::vector<String>{c.prop});
  }
}

TEST(PropertyAccess, OutOfRangeAndUnknownValuesNameTheProperty) {
  struct Case {
    const char16_t* prop;
    const char16_t* text;
    const char16_t* message;
  };
  // The numbers sit just past the valid ranges. Level ends at 100, Align at 3, and the three
  // styles use bits 1, 2 and 4, so 8 is the first bit with no member. For a list of styles the
  // message names only the element that failed, not the whole text.
  const Case cases[] = {{u"Level", u"101", u"Invalid value 101 for property Level"},
                        {u"Level", u"-1", u"Invalid value -1 for property Level"},
                        {u"Align", u"alLeft", u"Invalid value alLeft for property Align"},
                        {u"Align", u"4", u"Invalid value 4 for property Align"},
                        {u"Styles", u"[fsBold,fsStrike]", u"Invalid value fsStrike for property Styles"},
                        {u"Styles", u"8", u"Invalid value 8 for property Styles"},
                        {u"Visible", u"Yes", u"Invalid value Yes for property Visible"},
                        {u"Ratio", u"1,5", u"'1,5' is not a valid floating point value"}};
  for (const auto& c : cases) {
    TTestWidget widget(nullptr);
    widget.Level_ = 7;
    setterLog().clear();
    try {
      SetPropText(widget, c.prop, c.text);
      ADD_FAILURE() << StringToUTF8(c.text) << " accepted";
    } catch (const EPropertyConvertError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
    // An empty log shows that the value was refused before the setter ran, so a bad text cannot
    // leave a half-made change.
    EXPECT_TRUE(setterLog().empty());
  }
  TTestWidget widget(nullptr);
  // An unknown property name raises EPropertyError, while a known property without a text form,
  // such as the object Font, raises EPropertyConvertError.
  EXPECT_THROW(SetPropText(widget, u"Nothing", u"1"), EPropertyError);
  EXPECT_THROW(GetPropText(widget, u"Font"), EPropertyConvertError);
}

TEST(PropertyAccess, ValuesAsVariantsKeepTheirVariantTypes) {
  TTestWidget widget(nullptr);
  TTestWidget peer(nullptr);
  widget.SetAlign(alTop);
  widget.SetStyles({fsItalic});
  // Currency counts in ten-thousandths, so the raw 25000 is 2.5.
  widget.SetPrice(Currency::FromRaw(25000));
  widget.SetCreated(46000.25);
  widget.SetExtra(Null());
  widget.SetPeer(&peer);
  struct Case {
    const char16_t* prop;
    bool preferStrings;
    TVarType type;
    const char16_t* text;
  };
  // The preferStrings flag matters for enumerations and sets: alTop reads as its name or as 1, and
  // a set holding only fsItalic as its name or as the mask 2. Visible stays a Boolean even when
  // strings are preferred, and Price stays a Currency.
  const Case cases[] = {{u"Level", true, varInteger, u"0"},     {u"Align", true, varUString, u"alTop"},
                        {u"Align", false, varInteger, u"1"},    {u"Visible", true, varBoolean, u"True"},
                        {u"Styles", true, varUString, u"fsItalic"}, {u"Styles", false, varInt64, u"2"},
                        {u"Price", true, varCurrency, u"2.5"},  {u"Amount", true, varDouble, u"0"},
                        {u"Big", true, varInt64, u"0"},         {u"Caption", true, varUString, u""},
                        {u"Extra", true, varNull, u""},         {u"Separator", true, varUString, u","}};
  for (const auto& c : cases) {
    const Variant value = GetPropValue(widget, c.prop, c.preferStrings);
    EXPECT_EQ(VarType(value), c.type) << StringToUTF8(c.prop);
    EXPECT_EQ(VarToStr(value), c.text) << StringToUTF8(c.prop);
  }
  EXPECT_EQ(VarType(GetPropValue(widget, u"Created")), varDate);
  EXPECT_EQ(GetPropValue(widget, u"Created").AsDateTime(), 46000.25);
  // Objects travel as weak handles.
  const Variant handle = GetPropValue(widget, u"Peer");
  EXPECT_EQ(VarType(handle), varObject);
  EXPECT_EQ(handle.AsObject(), &peer);
}

TEST(PropertyAccess, VariantsConvertToThePropertyType) {
  TTestWidget widget(nullptr);
  SetPropValue(widget, u"Align", Variant(2));
  EXPECT_EQ(widget.Align(), alBottom);
  SetPropValue(widget, u"Align", Variant(u"alClient"));
  EXPECT_EQ(widget.Align(), alClient);
  SetPropValue(widget, u"Visible", Variant(false));
  EXPECT_FALSE(widget.Visible());
  // The number is read as a bit mask: 5 is 1 + 4, so fsBold and fsUnderline are set and fsItalic
  // is not.
  SetPropValue(widget, u"Styles", Variant(5));
  EXPECT_EQ(widget.Styles(), (TTestStyles{fsBold, fsUnderline}));
  SetPropValue(widget, u"Styles", Variant(u"fsItalic"));
  EXPECT_EQ(widget.Styles(), TTestStyles{fsItalic});
  SetPropValue(widget, u"Price", Variant(Currency::FromRaw(12345)));
  EXPECT_EQ(widget.Price(), Currency::FromRaw(12345));
  SetPropValue(widget, u"Amount", Variant(u"3.25"));
  EXPECT_EQ(widget.Amount(), 3.25);
  SetPropValue(widget, u"Caption", Variant(42));
  EXPECT_EQ(widget.Caption(), u"42");
  // Extra is itself a Variant, so the value keeps its own type and is not converted.
  SetPropValue(widget, u"Extra", Variant(1.5));
  EXPECT_EQ(VarType(widget.Extra()), varDouble);
  // Variants pass the same range checks as text: 500 is above Level's limit of 100, and 9 is no
  // member of the enumeration.
  EXPECT_THROW(SetPropValue(widget, u"Level", Variant(500)), EPropertyConvertError);
  EXPECT_THROW(SetPropValue(widget, u"Align", Variant(9)), EPropertyConvertError);

  auto peer = std::make_unique<TTestWidget>(nullptr);
  const Variant handle = Variant::FromObject(peer.get());
  SetPropValue(widget, u"Peer", handle);
  EXPECT_EQ(widget.Peer(), peer.get());
  // Null clears an object property. Here it also takes the peer out of the widget before the peer
  // is freed, so no pointer to a dead object stays behind.
  SetPropValue(widget, u"Peer", Null());
  EXPECT_EQ(widget.Peer(), nullptr);
  peer.reset();
  try {
    // The handle is weak and outlives its object. It must raise here, because storing null instead
    // would hide the difference between no object and a lost one.
    SetPropValue(widget, u"Peer", handle);
    FAIL() << "a handle to a freed object was accepted";
  } catch (const EPropertyConvertError& error) {
    EXPECT_EQ(error.Message(), u"The object given for property Peer no longer exists");
  }
}

TEST(PropertyAccess, ReadOnlyPropertiesIgnoreGenericWrites) {
  TTestWidget widget(nullptr);
  widget.Level_ = 3;
  const TPropInfo& trace = *GetPropInfo(widget, u"Trace");
  EXPECT_TRUE(trace.IsReadOnly());
  // Writing to a read-only property raises nothing and changes nothing: the getter still builds
  // its text from Level, which is 3.
  SetStrProp(widget, trace, u"changed");
  EXPECT_EQ(GetStrProp(widget, trace), u"level 3");
}

TEST(PropertyAccess, StoredRulesAndObjectProperties) {
  TTestWidget widget(nullptr);
  // Being published and being stored are separate: Hidden appears in the property list, but its
  // stored rule says no.
  EXPECT_FALSE(IsStoredProp(widget, *GetPropInfo(widget, u"Hidden")));
  EXPECT_TRUE(IsStoredProp(widget, *GetPropInfo(widget, u"Level")));

  TTestWidget peer(nullptr);
  const TPropInfo& peerProp = *GetPropInfo(widget, u"Peer");
  SetObjectProp(widget, peerProp, &peer);
  EXPECT_EQ(widget.Peer(), &peer);
  TTestFont font;
  // A font is not a widget, so the class of the property's type is checked before the setter gets
  // the pointer.
  EXPECT_THROW(SetObjectProp(widget, peerProp, &font), EPropertyConvertError);
  // Its class reference is TTestWidget's: still a widget, and the property takes it.
  class TUnlistedWidget : public TTestWidget {
    using TTestWidget::TTestWidget;
  };
  TUnlistedWidget unlisted(nullptr);
  SetObjectProp(widget, peerProp, &unlisted);
  EXPECT_EQ(widget.Peer(), &unlisted);
  EXPECT_EQ(GetObjectProp(widget, *GetPropInfo(widget, u"Font")), widget.Font());
}

TEST(PropertyAccess, ARecordUsedOnAnObjectOfAnotherClassRaisesInvalidCast) {
  // Scripts hold property records and may apply one to whatever object they meet.
  TTestFont font;
  const TClassInfo& widget = TTestWidget::StaticClass();
  // The record describes a TTestWidget, but the object is a TTestFont. An ordinal read, a text
  // write and a direct use of Access() each have to check the class, or the widget's accessors
  // would run on a font.
  const std::function<void()> uses[] = {
      [&] { GetOrdProp(font, *GetPropInfo(widget, u"Level")); },
      [&] { SetStrProp(font, *GetPropInfo(widget, u"Caption"), u"x"); },
      [&] { GetPropInfo(widget, u"OnClick")->Access().MethodAssigned(font); },
  };
  for (const auto& use : uses) {
    try {
      use();
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidCast& e) {
      EXPECT_EQ(e.Message(), u"Invalid class typecast");
    }
  }
}

TEST(EnumNames, NamesAndValuesBothWays) {
  const TTypeInfo* align = TypeInfoOf<TTestAlign>();
  EXPECT_EQ(GetEnumName(align, alBottom), u"alBottom");
  EXPECT_EQ(GetEnumValue(align, u"ALCLIENT"), alClient);
  // An unknown name gives -1 and no exception, so callers have to test the result before using it
  // as an ordinal.
  EXPECT_EQ(GetEnumValue(align, u"alLeft"), -1);
  EXPECT_EQ(GetEnumName(TypeInfoOf<bool>(), 1), u"True");
}

TEST(Handlers, BoundByNameThroughTheFormsTable) {
  TTestForm form(nullptr);
  auto* button = new TTestWidget(&form);
  const TPropInfo& onClick = *GetPropInfo(*button, u"OnClick");
  // An empty std::any means that the form has no such method. The lookup ignores case.
  const std::any handler = FindMethod(form, u"buttonclick");
  ASSERT_TRUE(handler.has_value());
  onClick.Access().SetMethod(*button, handler);
  button->OnClick()(button);
  EXPECT_EQ(form.clicks, 1);
  // The name comes back as the form's table spells it, not in the lower case used for the lookup.
  EXPECT_EQ(MethodName(form, *button, onClick), u"ButtonClick");
  EXPECT_FALSE(FindMethod(form, u"Missing").has_value());
  // A handler that is not the form's has no name to store.
  button->SetOnClick([](TObject*) {});
  EXPECT_EQ(MethodName(form, *button, onClick), u"");
}

TEST(FloatText, ShortestTextThatReadsBack) {
  struct Case {
    Extended value;
    TFloatType type;
    const char16_t* text;
  };
  // The type decides how many digits are needed. As an Extended, 0.1f differs slightly from 0.1,
  // but 0.1 is the shortest text that gives the same Single again.
  const Case cases[] = {{0.1f, ftSingle, u"0.1"}, {0.1, ftDouble, u"0.1"}, {0.1L, ftExtended, u"0.1"},
                        {1e21, ftDouble, u"1e+21"}, {-0.0, ftDouble, u"-0"}, {12.5, ftCurr, u"12.5"}, {-0.0001L, ftCurr, u"-0.0001"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FloatToPropText(c.value, c.type), c.text);
    // Read back and narrowed to the property's type, the value is the one written.
    const Extended read = PropTextToFloat(c.text);
    // Without this step the first row would fail: the text 0.1 parsed as Extended is not equal to
    // 0.1f until it is rounded to float.
    const Extended narrowed = c.type == ftSingle   ? static_cast<float>(read)
                              : c.type == ftDouble ? static_cast<double>(read)
                                                   : read;
    // Minus zero compares equal to zero, so only the text comparison above checks the sign.
    EXPECT_EQ(narrowed, c.value);
  }
}

TEST(FloatText, RecentExtendedTextsBelongToTheirValue) {
  // Each text must be its own value's, whatever was written just before: zero after minus
  // zero, values that share a slot of the recent texts, values beyond double's range.
  struct Case {
    Extended value;
    const char16_t* text;
  };
  // Zero and minus zero are equal under ==, so a lookup by plain comparison would return the wrong
  // sign. Narrowed to double, 1e4000 would become infinity and lose its value.
  const Case cases[] = {{0.0L, u"0"},     {-0.0L, u"-0"},     {0.0L, u"0"},         {94.48L, u"94.48"},
                        {-94.48L, u"-94.48"}, {94.48L, u"94.48"}, {1e4000L, u"1e+4000"}, {-1e4000L, u"-1e+4000"},
                        {1e4000L, u"1e+4000"}, {0.1L, u"0.1"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToPropText(c.value, ftExtended), c.text);
  EXPECT_EQ(FloatToPropText(std::numeric_limits<Extended>::quiet_NaN(), ftExtended), u"nan");

  // A sweep of page positions, written forwards and then backwards, reads back each time.
  std::vector<String> forwards;
  for (int i = 0; i < 1000; ++i) forwards.push_back(FloatToPropText(i * 18.9L / 7, ftExtended));
  for (int i = 999; i >= 0; --i) {
    // Has to be the same expression as in the forward loop, because another order of operations
    // could round differently and give another text.
    const Extended value = i * 18.9L / 7;
    EXPECT_EQ(FloatToPropText(value, ftExtended), forwards[i]);
    EXPECT_EQ(PropTextToFloat(forwards[i]), value);
  }
}

// A thread's own variables take room from its stack at its start: the recent texts must
// not, or a thread made with a small stack (as an embedded database server makes its timer)
// cannot start in any program that links this library.
TEST(FloatText, RecentTextsLeaveRoomForThreadsWithSmallStacks) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  String text;
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer needed here, and the
  // address of text reaches it as out. The result is kept and checked only after the attributes
  // have been destroyed.
  const int started = pthread_create(
      &thread, &attributes,
      [](void* out) -> void* {
        *static_cast<String*>(out) = FloatToPropText(94.48L, ftExtended);
        return nullptr;
      },
      &text);
  pthread_attr_destroy(&attributes);
  // The thread handle is valid only after a successful start, so a failure has to end the test
  // before the join.
  ASSERT_EQ(started, 0);
  // The thread writes into a local of this test, so it must have finished before text is read or
  // goes out of scope.
  pthread_join(thread, nullptr);
  EXPECT_EQ(text, u"94.48");
}

}  // namespace
}  // namespace velmora::rtl
