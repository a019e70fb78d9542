#include "report/core/frxDsgnIntf.h"

#include <algorithm>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Strings.h"

namespace velmora::report {

using namespace rtl;

namespace {

[[noreturn]] void raiseIndex(Integer index) {
  throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

}  // namespace

TfrxObjectItem& TfrxObjectCollection::Items(Integer index) const {
  if (index < 0 || index >= Count()) raiseIndex(index);
  return *items_[static_cast<std::size_t>(index)];
}

TfrxObjectCollection& GetObjectCollection() {
  static TfrxObjectCollection collection;
  return collection;
}

void RegisterObject1(const TClassInfo* classRef, graphics::TBitmap* buttonBmp, const String& buttonHint,
                     const String& categoryName, Word flags, Integer imageIndex, TfrxObjectCategories category) {
  auto& items = GetObjectCollection().items_;
  if (classRef != nullptr) {
    for (const auto& item : items) {
      if (item->ClassRef == classRef && item->Flags == flags) return;
    }
    RegisterClass(*classRef);
    if (category.Empty()) {
      if (classRef->InheritsFrom(u"TfrxDataSet") || classRef->InheritsFrom(u"TfrxCustomDatabase")) {
        category = {ctData};
      } else if (classRef->InheritsFrom(u"TfrxDialogControl") || classRef->InheritsFrom(u"TfrxDialogComponent")) {
        category = {ctDialog};
      } else {
        category = {ctReport};
      }
    }
  }
  auto item = std::make_unique<TfrxObjectItem>();
  item->ClassRef = classRef;
  item->ButtonBmp = buttonBmp;
  item->ButtonImageIndex = imageIndex;
  item->ButtonHint = buttonHint;
  item->CategoryName = categoryName;
  item->Flags = flags;
  item->Category = category;
  items.push_back(std::move(item));
}

void RegisterObject(const TClassInfo* classRef, graphics::TBitmap* buttonBmp, const String& categoryName) {
  RegisterObject1(classRef, buttonBmp, String(), categoryName, 0, -1, {});
}

void RegisterCategory(const String& categoryName, graphics::TBitmap* buttonBmp, Integer imageIndex,
                      const String& buttonHint) {
  RegisterObject1(nullptr, buttonBmp, buttonHint, categoryName, 0, imageIndex, {});
}

void frxUnregisterObject(const TClassInfo& classRef) {
  auto& items = GetObjectCollection().items_;
  std::erase_if(items, [&classRef](const auto& item) { return item->ClassRef == &classRef; });
}

const TfrxPropertyEditorItem& TfrxPropertyEditorCollection::Items(Integer index) const {
  if (index < 0 || index >= Count()) raiseIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

void TfrxPropertyEditorCollection::Register(const TTypeInfo* propertyType, const TClassInfo* componentClass,
                                            const TClassInfo& editorClass, const String& propertyName) {
  items_.push_back({propertyType, componentClass, propertyName, &editorClass});
}

void TfrxPropertyEditorCollection::RegisterEventEditor(const TClassInfo& editorClass) {
  items_.push_back({nullptr, nullptr, String(), &editorClass});
  FEventEditorItem = Count() - 1;
}

void TfrxPropertyEditorCollection::UnRegister(const TClassInfo& editorClass) {
  const TfrxPropertyEditorItem* eventEditor =
      FEventEditorItem >= 0 ? &items_[static_cast<std::size_t>(FEventEditorItem)] : nullptr;
  const TClassInfo* eventClass = eventEditor != nullptr ? eventEditor->EditorClass : nullptr;
  std::erase_if(items_, [&editorClass](const TfrxPropertyEditorItem& item) { return item.EditorClass == &editorClass; });
  FEventEditorItem = -1;
  if (eventClass != nullptr && eventClass != &editorClass) {
    for (Integer i = 0; i < Count(); ++i) {
      const auto& item = items_[static_cast<std::size_t>(i)];
      if (item.EditorClass == eventClass && item.PropertyType == nullptr) FEventEditorItem = i;
    }
  }
}

Integer TfrxPropertyEditorCollection::GetPropertyEditor(const TTypeInfo* propertyType, const TObject* component,
                                                        const String& propertyName) const {
  const String typeName = LowerCase(propertyType->Name);
  if (typeName.starts_with(u"tfrx") && typeName.ends_with(u"event")) return FEventEditorItem;
  auto sameType = [propertyType](const TfrxPropertyEditorItem& item) {
    return item.PropertyType != nullptr &&
           (item.PropertyType == propertyType || SameText(item.PropertyType->Name, propertyType->Name));
  };
  Integer remembered = -1;
  for (Integer i = Count() - 1; i >= 0; --i) {
    const auto& item = items_[static_cast<std::size_t>(i)];
    if (item.ComponentClass == nullptr && item.PropertyName.empty() && sameType(item)) {
      remembered = i;
    } else if (item.ComponentClass == nullptr && sameType(item) && SameText(item.PropertyName, propertyName)) {
      return i;
    } else if (item.ComponentClass != nullptr && component != nullptr &&
               component->InheritsFrom(item.ComponentClass) && SameText(item.PropertyName, propertyName)) {
      return i;
    }
  }
  return remembered;
}

TfrxPropertyEditorCollection& GetPropertyEditorCollection() {
  static TfrxPropertyEditorCollection collection;
  return collection;
}

TfrxCustomExportFilter* TfrxExportFilterCollection::Items(Integer index) const {
  if (index < 0 || index >= Count()) raiseIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

void TfrxExportFilterCollection::Register(TfrxCustomExportFilter* filter) {
  if (filter == nullptr || std::find(items_.begin(), items_.end(), filter) != items_.end()) return;
  items_.push_back(filter);
}

void TfrxExportFilterCollection::Unregister(TfrxCustomExportFilter* filter) { std::erase(items_, filter); }

TfrxExportFilterCollection& GetExportFilterCollection() {
  static TfrxExportFilterCollection collection;
  return collection;
}

}  // namespace velmora::report
