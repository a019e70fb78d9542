#pragma once
// The three process-wide registries through which the report engine learns, at start-up,
// which pieces exist: report object classes (with toolbar image and category), property
// editors by property type, and export filters. Entries never own what they point to.

#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Reflection.h"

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

// The base of the editors an object inspector uses for a property type; registered here
// by class reference.
class TfrxPropertyEditor : public rtl::TObject {
  VELMORA_CLASS(TfrxPropertyEditor, rtl::TObject)
};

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
