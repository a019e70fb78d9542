/*
 * Exercises the shared registries for report objects, property editors and export filters, using
 * throwaway classes as entries. The collections outlive a test, so the object and editor tests
 * take a starting count and measure against it, while the filter test expects an empty collection.
 * Registration goes in through the same calls a designer add-in would use, and the results are
 * read back by index, by lookup or by count.
 */
#include "report/core/frxDsgnIntf.h"

#include <gtest/gtest.h>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Reflection.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace test;

// Editors as an object inspector would register them.
class TTestColorEditor : public TfrxPropertyEditor {
  // The six editors override nothing. What counts is the distinct class identity, because the
  // lookup test compares the ClassName of the editor that was found.
  VELMORA_CLASS(TTestColorEditor, TfrxPropertyEditor)
};
class TTestNameEditor : public TfrxPropertyEditor {
  VELMORA_CLASS(TTestNameEditor, TfrxPropertyEditor)
};
class TTestFontNameEditor : public TfrxPropertyEditor {
  VELMORA_CLASS(TTestFontNameEditor, TfrxPropertyEditor)
};
class TTestCharsetEditor : public TfrxPropertyEditor {
  VELMORA_CLASS(TTestCharsetEditor, TfrxPropertyEditor)
};
class TTestDateEditor : public TfrxPropertyEditor {
  VELMORA_CLASS(TTestDateEditor, TfrxPropertyEditor)
};
class TTestEventEditor : public TfrxPropertyEditor {
  VELMORA_CLASS(TTestEventEditor, TfrxPropertyEditor)
};

TEST(frxRegistries, ObjectsRegisterOncePerFlagsAndJoinTheClassRegistry) {
  TfrxObjectCollection& objects = GetObjectCollection();
  const Integer before = objects.Count();
  // Four registrations yield three entries. The second call repeats the class and flags of the
  // first and is dropped despite its new hint; the third is kept because its flags differ.
  RegisterObject1(&TfrxTestMemoView::StaticClass(), nullptr, u"Text", String(), 0, 2);
  RegisterObject1(&TfrxTestMemoView::StaticClass(), nullptr, u"Text again", String(), 0, 2);
  RegisterObject1(&TfrxTestMemoView::StaticClass(), nullptr, u"Text as field", String(), 1, 3);
  RegisterCategory(u"Other", nullptr, 7, u"More objects");
  ASSERT_EQ(objects.Count(), before + 3);
  EXPECT_EQ(objects.Items(before).ButtonHint, u"Text");
  EXPECT_EQ(objects.Items(before).Category, TfrxObjectCategories{ctReport});
  // A category row carries no class, which tells it apart from the two memo rows before it.
  EXPECT_EQ(objects.Items(before + 2).ClassRef, nullptr);
  EXPECT_EQ(GetClass(u"TfrxTestMemoView"), &TfrxTestMemoView::StaticClass());
  // Unregistering goes by class, so both memo rows leave at once and the category row moves down
  // to index before. That makes before + 1 the first index out of range.
  frxUnregisterObject(TfrxTestMemoView::StaticClass());
  EXPECT_EQ(objects.Count(), before + 1);
  EXPECT_THROW(objects.Items(before + 1), EListError);
}

TEST(frxRegistries, PropertyEditorsAreFoundByTypeNameClassAndProperty) {
  // Type-only entries registered after start-up's lose to its own, so these use types
  // start-up leaves alone.
  StartReportCore();
  TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
  // Counted after StartReportCore, so the editors start-up brings are part of the baseline the
  // last check returns to.
  const Integer before = editors.Count();
  const TTypeInfo* color = AliasType(u"TTestShade", TypeInfoOf<Integer>());
  const TTypeInfo* moment = AliasType(u"TTestMoment", TypeInfoOf<Double>());
  // With no event editor registered the lookup gives -1. The same query succeeds at the end, once
  // RegisterEventEditor has run.
  EXPECT_EQ(editors.GetPropertyEditor(AliasType(u"TfrxNotifyEvent", TypeInfoOf<String>()), nullptr, u"OnClick"), -1);

  editors.Register(TypeInfoTComponentName(), nullptr, TTestNameEditor::StaticClass(), u"Name");
  editors.Register(color, nullptr, TTestColorEditor::StaticClass());
  editors.Register(TypeInfoOf<String>(), &graphics::TFont::StaticClass(), TTestFontNameEditor::StaticClass(), u"Name");
  editors.Register(TypeInfoOf<Integer>(), &graphics::TFont::StaticClass(), TTestCharsetEditor::StaticClass(), u"Charset");
  editors.Register(moment, nullptr, TTestDateEditor::StaticClass());
  editors.Register(TypeInfoTDateTime(), nullptr, TTestDateEditor::StaticClass());
  editors.RegisterEventEditor(TTestEventEditor::StaticClass());

  // Turns a lookup into a class name, with an empty string for "not found", so a mismatch prints
  // names instead of indexes.
  auto editorOf = [&editors](const TTypeInfo* type, const TObject* object, const String& name) {
    const Integer index = editors.GetPropertyEditor(type, object, name);
    return index < 0 ? String() : editors.Items(index).EditorClass->ClassName();
  };
  graphics::TFont font;
  TfrxTestMemoView memo(nullptr);
  // Another descriptor under the same name is the same type.
  EXPECT_EQ(editorOf(AliasType(u"TTestShade", TypeInfoOf<Cardinal>()), &memo, u"Color"), u"TTestColorEditor");
  // The entry was registered as "Name"; finding it under "name" shows that property names match
  // regardless of case.
  EXPECT_EQ(editorOf(TypeInfoOf<String>(), &font, u"name"), u"TTestFontNameEditor");
  EXPECT_EQ(editorOf(TypeInfoOf<Integer>(), &font, u"Charset"), u"TTestCharsetEditor");
  EXPECT_EQ(editorOf(TypeInfoTComponentName(), &memo, u"Name"), u"TTestNameEditor");
  EXPECT_EQ(editorOf(moment, &memo, u"Started"), u"TTestDateEditor");
  // Among type-only entries the earliest registered stands.
  EXPECT_EQ(editorOf(TypeInfoTDateTime(), &memo, u"Started"), u"TfrxDateTimeProperty");
  // The Integer entry is tied to TFont and to "Charset", so an Integer property of a memo finds no
  // editor.
  EXPECT_EQ(editorOf(TypeInfoOf<Integer>(), &memo, u"Count"), u"");
  EXPECT_EQ(editorOf(AliasType(u"TfrxNotifyEvent", TypeInfoOf<String>()), &memo, u"OnClick"), u"TTestEventEditor");

  // One call per class is enough even for TTestDateEditor, which was registered for two types;
  // otherwise the count would stay above the baseline.
  for (const TClassInfo* editor : {&TTestNameEditor::StaticClass(), &TTestColorEditor::StaticClass(),
                                   &TTestFontNameEditor::StaticClass(), &TTestCharsetEditor::StaticClass(),
                                   &TTestDateEditor::StaticClass(), &TTestEventEditor::StaticClass()}) {
    editors.UnRegister(*editor);
  }
  EXPECT_EQ(editors.Count(), before);
  EXPECT_EQ(editors.EventEditorItem(), -1);
}

TEST(frxRegistries, ExportFiltersRegisterOnce) {
  // The registry only keeps the pointers; these objects stand in for filters.
  TObject first;
  TObject second;
  auto* a = reinterpret_cast<TfrxCustomExportFilter*>(&first);
  auto* b = reinterpret_cast<TfrxCustomExportFilter*>(&second);
  TfrxExportFilterCollection& filters = GetExportFilterCollection();
  // The repeated pointer and the null are both ignored, so four calls leave two entries.
  filters.Register(a);
  filters.Register(a);
  filters.Register(nullptr);
  filters.Register(b);
  EXPECT_EQ(filters.Count(), 2);
  filters.Unregister(a);
  ASSERT_EQ(filters.Count(), 1);
  EXPECT_EQ(filters.Items(0), b);
  // Both pointers refer to locals, so they must leave the shared collection before the test
  // returns or it would keep dangling entries.
  filters.Unregister(b);
  EXPECT_EQ(filters.Count(), 0);
}

}  // namespace
}  // namespace velmora::report
