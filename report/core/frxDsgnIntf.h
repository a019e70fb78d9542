#pragma once
// The three process-wide registries through which the report engine learns, at start-up,
// which pieces exist: report object classes (with toolbar image and category), property
// editors by property type, and export filters. Entries never own what they point to.

#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"

namespace velmora::report {

using rtl::Integer;
using rtl::String;

class TfrxCustomExportFilter;

enum TfrxObjectCategory { ctData, ctReport, ctDialog, ctDMP, ctNone };
using TfrxObjectCategories = rtl::EnumSet<TfrxObjectCategory, ctNone>;

struct TfrxObjectItem {
  // nullptr for a pure category entry.
  const rtl::TClassInfo* ClassRef = nullptr;
  graphics::TBitmap* ButtonBmp = nullptr;
  Integer ButtonImageIndex = -1;
  String ButtonHint;
  String CategoryName;
  rtl::Word Flags = 0;
  TfrxObjectCategories Category;
};

class TfrxObjectCollection {
 public:
  Integer Count() const { return static_cast<Integer>(items_.size()); }
  // Raises EListError for a bad index.
  TfrxObjectItem& Items(Integer index) const;

 private:
  friend void RegisterObject1(const rtl::TClassInfo*, graphics::TBitmap*, const String&, const String&, rtl::Word,
                              Integer, TfrxObjectCategories);
  friend void frxUnregisterObject(const rtl::TClassInfo&);
  std::vector<std::unique_ptr<TfrxObjectItem>> items_;
};

TfrxObjectCollection& GetObjectCollection();
// Nothing happens when the class is registered with the same flags. Otherwise the class
// joins the class registry (to be created by name from report files) and an entry is
// appended; an empty category is derived from the class: ctData for data sets and
// databases, ctDialog for dialog controls and components, else ctReport.
void RegisterObject1(const rtl::TClassInfo* classRef, graphics::TBitmap* buttonBmp, const String& buttonHint,
                     const String& categoryName, rtl::Word flags = 0, Integer imageIndex = -1,
                     TfrxObjectCategories category = {});
void RegisterObject(const rtl::TClassInfo* classRef, graphics::TBitmap* buttonBmp, const String& categoryName = String());
void RegisterCategory(const String& categoryName, graphics::TBitmap* buttonBmp, Integer imageIndex,
                      const String& buttonHint = String());
// Removes every entry of the class.
void frxUnregisterObject(const rtl::TClassInfo& classRef);

enum TfrxPropertyAttribute { paValueList, paSortList, paDialog, paMultiSelect, paSubProperties, paReadOnly, paOwnerDraw };
VELMORA_ENUM_TYPE(TfrxPropertyAttribute, paValueList, paSortList, paDialog, paMultiSelect, paSubProperties, paReadOnly,
                  paOwnerDraw)
using TfrxPropertyAttributes = rtl::EnumSet<TfrxPropertyAttribute, paOwnerDraw>;

// What a property editor asks of the designer it serves: an object inspector is told to
// hold its updates while a value is written into several objects.
class TfrxPropertyEditorDesigner : public rtl::TObject {
  VELMORA_CLASS(TfrxPropertyEditorDesigner, rtl::TObject)

 public:
  virtual void DisableInspectorUpdate() {}
  virtual void EnableInspectorUpdate() {}
};

// The base of the editors an object inspector uses for a property type: the value of one
// property of the edited objects as text, the texts it accepts, a list of allowed values
// and an Edit action. Reads go to the first object; writes go to every object whose
// property is writable. Conversions of texts it does not recognise raise EConvertError.
class TfrxPropertyEditor : public rtl::TObject {
  VELMORA_CLASS(TfrxPropertyEditor, rtl::TObject)

 public:
  using CreateArg = TfrxPropertyEditorDesigner*;
  explicit TfrxPropertyEditor(TfrxPropertyEditorDesigner* designer);

  // The inspector lists each edited object with its description of the property.
  void AddComponent(rtl::TObject* component, const rtl::TPropInfo* propInfo);

  // Without a dialog: the value after the current one in Values (the first after the
  // last or when absent); false when the list is empty.
  virtual bool Edit();
  virtual TfrxPropertyAttributes GetAttributes();
  virtual String GetName();
  virtual Integer GetExtraLBSize();
  virtual String GetValue();
  // Clears Values and sorts it exactly when paSortList is among the attributes.
  virtual void GetValues();
  virtual void SetValue(const String& value);
  // An item of the drop-down list, drawn on the list control's canvas.
  virtual void OnDrawLBItem(graphics::TCanvas* canvas, Integer index, const graphics::TRect& rect);
  // The value in the inspector's row.
  virtual void OnDrawItem(graphics::TCanvas* canvas, const graphics::TRect& rect);

  rtl::TObject* Component() const;
  // The first object when it is a report component, else nullptr.
  rtl::TObject* frComponent() const;
  TfrxPropertyEditorDesigner* Designer() const { return FDesigner; }
  Integer ItemHeight() const { return FItemHeight; }
  void SetItemHeight(Integer value) { FItemHeight = value; }
  const rtl::TPropInfo* PropInfo() const;
  String Value() { return GetValue(); }
  rtl::TStringList& Values() { return FValues; }

 protected:
  rtl::Int64 GetOrdValue() const;
  rtl::Extended GetFloatValue() const;
  String GetStrValue() const;
  rtl::TObject* GetObjectValue() const;
  void SetOrdValue(rtl::Int64 value);
  void SetFloatValue(rtl::Extended value);
  void SetStrValue(const String& value);
  void SetObjectValue(rtl::TObject* value);
  void AddValue(const String& value) { FValues.Add(value); }

 private:
  TfrxPropertyEditorDesigner* FDesigner;
  std::vector<rtl::TObject*> FCompList;
  std::vector<const rtl::TPropInfo*> FPropList;
  Integer FItemHeight = 0;
  rtl::TStringList FValues;
};

class TfrxIntegerProperty : public TfrxPropertyEditor {
  VELMORA_CLASS(TfrxIntegerProperty, TfrxPropertyEditor)

 public:
  using TfrxPropertyEditor::TfrxPropertyEditor;
  String GetValue() override;
  void SetValue(const String& value) override;
};

class TfrxStringProperty : public TfrxPropertyEditor {
  VELMORA_CLASS(TfrxStringProperty, TfrxPropertyEditor)

 public:
  using TfrxPropertyEditor::TfrxPropertyEditor;
  String GetValue() override;
  void SetValue(const String& value) override;
};

class TfrxClassProperty : public TfrxPropertyEditor {
  VELMORA_CLASS(TfrxClassProperty, TfrxPropertyEditor)

 public:
  using TfrxPropertyEditor::TfrxPropertyEditor;
  TfrxPropertyAttributes GetAttributes() override;
  // "(" + the property's type name + ")".
  String GetValue() override;
};

class TfrxNameProperty : public TfrxStringProperty {
  VELMORA_CLASS(TfrxNameProperty, TfrxStringProperty)

 public:
  using TfrxStringProperty::TfrxStringProperty;
  // A name edits one object at a time.
  TfrxPropertyAttributes GetAttributes() override { return {}; }
};

class TfrxColorProperty : public TfrxIntegerProperty {
  VELMORA_CLASS(TfrxColorProperty, TfrxIntegerProperty)

 public:
  using TfrxIntegerProperty::TfrxIntegerProperty;
  TfrxPropertyAttributes GetAttributes() override;
  // The colour dialog on the current colour; the chosen colour is set.
  bool Edit() override;
  String GetValue() override;
  void GetValues() override;
  void SetValue(const String& value) override;
  void OnDrawLBItem(graphics::TCanvas* canvas, Integer index, const graphics::TRect& rect) override;
  void OnDrawItem(graphics::TCanvas* canvas, const graphics::TRect& rect) override;
};

class TfrxFontProperty : public TfrxClassProperty {
  VELMORA_CLASS(TfrxFontProperty, TfrxClassProperty)

 public:
  using TfrxClassProperty::TfrxClassProperty;
  TfrxPropertyAttributes GetAttributes() override;
  // The font dialog (screen and printer fonts) on the current font; the chosen font is set.
  bool Edit() override;
};

class TfrxFontNameProperty : public TfrxStringProperty {
  VELMORA_CLASS(TfrxFontNameProperty, TfrxStringProperty)

 public:
  using TfrxStringProperty::TfrxStringProperty;
  TfrxPropertyAttributes GetAttributes() override;
  // The installed font families.
  void GetValues() override;
};

class TfrxFontCharsetProperty : public TfrxIntegerProperty {
  VELMORA_CLASS(TfrxFontCharsetProperty, TfrxIntegerProperty)

 public:
  using TfrxIntegerProperty::TfrxIntegerProperty;
  TfrxPropertyAttributes GetAttributes() override;
  String GetValue() override;
  void GetValues() override;
  void SetValue(const String& value) override;
};

class TfrxModalResultProperty : public TfrxIntegerProperty {
  VELMORA_CLASS(TfrxModalResultProperty, TfrxIntegerProperty)

 public:
  using TfrxIntegerProperty::TfrxIntegerProperty;
  TfrxPropertyAttributes GetAttributes() override;
  // "mrNone" ... "mrYesToAll" for 0 to 14, else the number.
  String GetValue() override;
  void GetValues() override;
  // A name ignoring case, else a decimal number; an empty text is 0.
  void SetValue(const String& value) override;
};

class TfrxShortCutProperty : public TfrxPropertyEditor {
  VELMORA_CLASS(TfrxShortCutProperty, TfrxPropertyEditor)

 public:
  using TfrxPropertyEditor::TfrxPropertyEditor;
  TfrxPropertyAttributes GetAttributes() override;
  // "(None)" for 0.
  String GetValue() override;
  // "(None)" and the 108 usual shortcuts.
  void GetValues() override;
  // "(None)" ignoring case and an empty text give 0; EConvertError for a text naming no key.
  void SetValue(const String& value) override;
};

class TfrxCursorProperty : public TfrxIntegerProperty {
  VELMORA_CLASS(TfrxCursorProperty, TfrxIntegerProperty)

 public:
  using TfrxIntegerProperty::TfrxIntegerProperty;
  TfrxPropertyAttributes GetAttributes() override;
  String GetValue() override;
  void GetValues() override;
  void SetValue(const String& value) override;
};

// Date and time editors: an empty text for 0 and 0 for an empty text.
class TfrxDateTimeProperty : public TfrxPropertyEditor {
  VELMORA_CLASS(TfrxDateTimeProperty, TfrxPropertyEditor)

 public:
  using TfrxPropertyEditor::TfrxPropertyEditor;
  String GetValue() override;
  void SetValue(const String& value) override;
};

class TfrxDateProperty : public TfrxPropertyEditor {
  VELMORA_CLASS(TfrxDateProperty, TfrxPropertyEditor)

 public:
  using TfrxPropertyEditor::TfrxPropertyEditor;
  String GetValue() override;
  void SetValue(const String& value) override;
};

class TfrxTimeProperty : public TfrxPropertyEditor {
  VELMORA_CLASS(TfrxTimeProperty, TfrxPropertyEditor)

 public:
  using TfrxPropertyEditor::TfrxPropertyEditor;
  String GetValue() override;
  void SetValue(const String& value) override;
};

// Type descriptors of the property types that have editors of their own.
const rtl::TTypeInfo* TypeInfoTColor();
const rtl::TTypeInfo* TypeInfoTModalResult();
const rtl::TTypeInfo* TypeInfoTShortCut();
const rtl::TTypeInfo* TypeInfoTCursor();

struct TfrxPropertyEditorItem {
  // Compared by the type descriptor's name (TColor, TComponentName, TDateTime ...).
  const rtl::TTypeInfo* PropertyType = nullptr;
  const rtl::TClassInfo* ComponentClass = nullptr;
  String PropertyName;
  const rtl::TClassInfo* EditorClass = nullptr;
};

class TfrxPropertyEditorCollection {
 public:
  Integer Count() const { return static_cast<Integer>(items_.size()); }
  const TfrxPropertyEditorItem& Items(Integer index) const;
  void Register(const rtl::TTypeInfo* propertyType, const rtl::TClassInfo* componentClass,
                const rtl::TClassInfo& editorClass, const String& propertyName = String());
  void RegisterEventEditor(const rtl::TClassInfo& editorClass);
  // Removes every entry of that editor class.
  void UnRegister(const rtl::TClassInfo& editorClass);
  // The entry for a property, or -1: event types go to the event editor; otherwise the
  // last registered entry matching class and name, or type and name, wins at once, and
  // among type-only entries the earliest registered one.
  Integer GetPropertyEditor(const rtl::TTypeInfo* propertyType, const rtl::TObject* component,
                            const String& propertyName) const;
  Integer EventEditorItem() const { return FEventEditorItem; }

 private:
  std::vector<TfrxPropertyEditorItem> items_;
  Integer FEventEditorItem = -1;
};

TfrxPropertyEditorCollection& GetPropertyEditorCollection();
// Start-up of the unit: the editors of names, colours, fonts, modal results, shortcuts,
// cursors, dates and times, in that order.
void RegisterPropertyEditors();

class TfrxExportFilterCollection {
 public:
  Integer Count() const { return static_cast<Integer>(items_.size()); }
  TfrxCustomExportFilter* Items(Integer index) const;
  // A nil filter and one already present are ignored.
  void Register(TfrxCustomExportFilter* filter);
  void Unregister(TfrxCustomExportFilter* filter);

 private:
  std::vector<TfrxCustomExportFilter*> items_;
};

TfrxExportFilterCollection& GetExportFilterCollection();

}  // namespace velmora::report
