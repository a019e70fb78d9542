/*
 * Builds a form holding a chosen number of items whose properties are published for reflection.
 * makeForm creates each item with the form as its owner. GetChildren then walks that same
 * ownership list, so the items need no separate child list.
 */
#pragma once
// A small form of named components with published properties, shared by the benchmarks.

#include <memory>

#include "platform/rtl/Component.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"

namespace velmora::bench {

class TBenchItem : public rtl::TComponent {
  VELMORA_CLASS(TBenchItem, rtl::TComponent)
 public:
  using rtl::TComponent::TComponent;
  const rtl::String& Caption() const { return caption_; }
  void SetCaption(const rtl::String& caption) { caption_ = caption; }
  rtl::Integer Left() const { return left_; }
  void SetLeft(rtl::Integer left) { left_ = left; }
  static void DefinePublished(rtl::TPublishedTable& table) {
    VELMORA_PROPERTY(table, TBenchItem, Caption);
    VELMORA_PROPERTY(table, TBenchItem, Left).Default(0);
  }

 private:
  rtl::String caption_;
  rtl::Integer left_ = 0;
};

class TBenchForm : public rtl::TComponent {
  VELMORA_CLASS(TBenchForm, rtl::TComponent)
 public:
  using rtl::TComponent::TComponent;
  void GetChildren(const rtl::TGetChildProc& proc, rtl::TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) proc(Components(i));
  }
};

// The caller owns the form and reaches the items only through it; a count of 0 gives a form
// without items.
inline std::unique_ptr<TBenchForm, rtl::FreeObject> makeForm(int count) {
  std::unique_ptr<TBenchForm, rtl::FreeObject> form(new TBenchForm(nullptr));
  form->SetName(u"Form1");
  for (int i = 0; i < count; ++i) {
    auto* item = new TBenchItem(form.get());
    item->SetName(u"Memo" + rtl::IntToStr(i));
    item->SetCaption(u"[pozorder.\"nume\"]");
    // Item 0 gets the value declared as the default of Left; the items after it differ from it.
    item->SetLeft(i);
  }
  return form;
}

}  // namespace velmora::bench
