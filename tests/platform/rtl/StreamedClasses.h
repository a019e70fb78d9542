/*
 * Provides a small component tree for exercising reflection and streaming: a form, widgets that
 * hold a font, a collection, a string list and a link to a peer, and a panel derived from the
 * widget. DefinePublished lists the accessors reflection may use, while DefineProperties adds two
 * values that are not published. Owner and parent are separate relations: the owner holds the
 * component list, and GetChildren filters that list by parent to give the nesting. Many setters
 * append to one shared log, and registerStreamedClasses has to run before the classes can be found
 * by name.
 */
#pragma once
// Small streamed classes with one published property of every kind, shared by the
// reflection and filer tests.

#include <memory>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl::streamed {

enum TTestAlign { alNone, alTop, alBottom, alClient };
VELMORA_ENUM_TYPE(TTestAlign, alNone, alTop, alBottom, alClient)
enum TTestStyle { fsBold, fsItalic, fsUnderline };
VELMORA_ENUM_TYPE(TTestStyle, fsBold, fsItalic, fsUnderline)
using TTestStyles = EnumSet<TTestStyle, fsUnderline>;

// Every setter notes its property here, so tests can see the order setters ran in.
inline std::vector<String>& setterLog() {
  // There is one log for the whole program, and nothing here empties it, so a test that checks the
  // order must clear it first.
  static std::vector<String> log;
  return log;
}

class TTestFont : public TPersistent {
  VELMORA_CLASS(TTestFont, TPersistent)
 public:
  const String& Name() const { return name_; }
  void SetName(const String& name) {
    setterLog().push_back(u"Font.Name");
    name_ = name;
  }
  Integer Size() const { return size_; }
  void SetSize(Integer size) {
    setterLog().push_back(u"Font.Size");
    size_ = size;
  }
  TTestStyles Style() const { return style_; }
  void SetStyle(TTestStyles style) {
    setterLog().push_back(u"Font.Style");
    style_ = style;
  }
  // Copies the fields directly instead of calling the setters, so an Assign leaves no entries in
  // setterLog. A source that is not a TTestFont, null included, goes to the base class.
  void Assign(TPersistent* source) override {
    if (auto* font = dynamic_cast<TTestFont*>(source)) {
      name_ = font->name_;
      size_ = font->size_;
      style_ = font->style_;
      return;
    }
    TPersistent::Assign(source);
  }
  static void DefinePublished(TPublishedTable& table) {
    VELMORA_PROPERTY(table, TTestFont, Name);
    // The declared defaults repeat what the fields start with, here 10 for size_. Change both
    // together, or a value left out for being the default would not come back on a fresh object.
    VELMORA_PROPERTY(table, TTestFont, Size).Default(10);
    VELMORA_PROPERTY(table, TTestFont, Style).Default(TTestStyles{});
  }

 private:
  String name_;
  Integer size_ = 10;
  TTestStyles style_;
};

class TTestItem : public TCollectionItem {
  VELMORA_CLASS(TTestItem, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  const String& Caption() const { return caption_; }
  void SetCaption(const String& caption) { caption_ = caption; }
  Integer Weight() const { return weight_; }
  void SetWeight(Integer weight) { weight_ = weight; }
  // Copies caption and weight only from another TTestItem and leaves other sources to the base
  // class.
  void Assign(TPersistent* source) override {
    if (auto* item = dynamic_cast<TTestItem*>(source)) {
      caption_ = item->caption_;
      weight_ = item->weight_;
      return;
    }
    TCollectionItem::Assign(source);
  }
  static void DefinePublished(TPublishedTable& table) {
    VELMORA_PROPERTY(table, TTestItem, Caption);
    VELMORA_PROPERTY(table, TTestItem, Weight).Default(1);
  }

 private:
  String caption_;
  Integer weight_ = 1;
};

// A collection with a published property of its own.
class TTestItems : public TOwnedCollection {
  VELMORA_CLASS(TTestItems, TOwnedCollection)
 public:
  using TOwnedCollection::TOwnedCollection;
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted) { sorted_ = sorted; }
  void Assign(TPersistent* source) override {
    // The base class copies the items first. sorted_ follows only when the source is also a
    // TTestItems; with another collection it keeps its value.
    TOwnedCollection::Assign(source);
    if (auto* items = dynamic_cast<TTestItems*>(source)) sorted_ = items->sorted_;
  }
  static void DefinePublished(TPublishedTable& table) { VELMORA_PROPERTY(table, TTestItems, Sorted).Default(false); }

 private:
  bool sorted_ = false;
};

class TTestWidget : public TComponent {
  VELMORA_CLASS(TTestWidget, TComponent)
 public:
  // The widget creates its font, items and lines itself and keeps them for life, so their getters
  // never return null. The collection gets the widget as owner and TTestItem as the class of its
  // items.
  explicit TTestWidget(TComponent* owner)
      : TComponent(owner), font_(std::make_unique<TTestFont>()),
        items_(std::make_unique<TTestItems>(this, TTestItem::StaticClass())),
        lines_(std::make_unique<TStringList>()) {}

// Expands to a getter, a setter that logs the property's name before storing, and a field with its
// starting value. The field, such as Level_, is public because the macro is used in the public
// section, so it can be set without leaving a log entry.
#define TEST_VALUE_PROPERTY(Type, Name, Initial)  \
  Type Name() const { return Name##_; }           \
  void Set##Name(Type value) {                    \
    setterLog().push_back(u"" #Name);             \
    Name##_ = value;                              \
  }                                               \
  Type Name##_ = Initial;
  TEST_VALUE_PROPERTY(Integer, Level, 0)
  TEST_VALUE_PROPERTY(Char, Separator, u',')
  TEST_VALUE_PROPERTY(TTestAlign, Align, alNone)
  TEST_VALUE_PROPERTY(bool, Visible, true)
  TEST_VALUE_PROPERTY(TTestStyles, Styles, TTestStyles{fsBold})
  TEST_VALUE_PROPERTY(Single, Ratio, 0)
  TEST_VALUE_PROPERTY(Double, Amount, 0)
  TEST_VALUE_PROPERTY(Extended, Precise, 0)
  TEST_VALUE_PROPERTY(Currency, Price, Currency())
  TEST_VALUE_PROPERTY(TDateTime, Created, 0)
  TEST_VALUE_PROPERTY(String, Caption, String())
  TEST_VALUE_PROPERTY(Int64, Big, 0)
  TEST_VALUE_PROPERTY(Variant, Extra, Variant())
  TEST_VALUE_PROPERTY(Integer, Color, 0xFFFFFF)
  TEST_VALUE_PROPERTY(Integer, Hidden, 0)
  TEST_VALUE_PROPERTY(TNotifyEvent, OnClick, nullptr)
#undef TEST_VALUE_PROPERTY

  TTestFont* Font() const { return font_.get(); }
  // Copies the content into the widget's own font; the pointer passed in is not kept. No entry for
  // Font itself is logged, and SetItems and SetLines work the same way.
  void SetFont(TTestFont* font) { font_->Assign(font); }
  TTestItems* Items() const { return items_.get(); }
  void SetItems(TTestItems* items) { items_->Assign(items); }
  TStrings* Lines() const { return lines_.get(); }
  void SetLines(TStrings* lines) { lines_->Assign(lines); }
  TTestWidget* Peer() const { return peer_; }
  // Keeps a plain pointer to a widget it does not own, and asks that widget for a notice when it
  // is freed. The old peer's notice is dropped before the pointer changes, so at most the current
  // peer is linked. Null clears the link.
  void SetPeer(TTestWidget* peer) {
    setterLog().push_back(u"Peer");
    if (peer_ != nullptr) peer_->RemoveFreeNotification(this);
    peer_ = peer;
    if (peer_ != nullptr) peer_->FreeNotification(this);
  }
  // Derived from other state; published for reading only.
  String Trace() const { return u"level " + IntToStr(Level_); }

  // Stored besides the published properties.
  String Secret;
  TBytes Blob;

  int loadedCalls = 0;
  // The peer as it stood when Loaded ran, which shows whether references were already resolved by
  // then.
  TTestWidget* peerAtLoaded = nullptr;

  static void DefinePublished(TPublishedTable& table) {
    // The range 0 to 100 belongs to the published type only; SetLevel itself stores whatever it is
    // given.
    VELMORA_PROPERTY(table, TTestWidget, Level).Type(SubrangeType(u"TLevel", TypeInfoOf<Integer>(), 0, 100)).Default(0);
    VELMORA_PROPERTY(table, TTestWidget, Separator).Default(u',');
    VELMORA_PROPERTY(table, TTestWidget, Align).Default(alNone);
    VELMORA_PROPERTY(table, TTestWidget, Visible).Default(true);
    VELMORA_PROPERTY(table, TTestWidget, Styles).Default(TTestStyles{fsBold});
    VELMORA_PROPERTY(table, TTestWidget, Ratio);
    VELMORA_PROPERTY(table, TTestWidget, Amount);
    VELMORA_PROPERTY(table, TTestWidget, Precise);
    VELMORA_PROPERTY(table, TTestWidget, Price);
    VELMORA_PROPERTY(table, TTestWidget, Created).Type(TypeInfoTDateTime());
    VELMORA_PROPERTY(table, TTestWidget, Caption);
    VELMORA_PROPERTY(table, TTestWidget, Big).Default(0);
    VELMORA_PROPERTY(table, TTestWidget, Extra);
    VELMORA_PROPERTY(table, TTestWidget, Font);
    VELMORA_PROPERTY(table, TTestWidget, Peer);
    VELMORA_PROPERTY(table, TTestWidget, OnClick);
    VELMORA_PROPERTY(table, TTestWidget, Items);
    VELMORA_PROPERTY(table, TTestWidget, Lines);
    VELMORA_PROPERTY(table, TTestWidget, Color).Type(AliasType(u"TColor", TypeInfoOf<Integer>())).Default(0xFFFFFF);
    // Published, but marked as not to be stored, whatever its value.
    VELMORA_PROPERTY(table, TTestWidget, Hidden).Stored(false);
    VELMORA_READONLY_PROPERTY(table, TTestWidget, Trace);
  }

  TComponent* GetParentComponent() const override { return parent_; }
  bool HasParent() const override { return parent_ != nullptr; }
  // Searches the root's components, not the widget's own, because a nested component is owned by
  // the root and only its parent is this widget. If the root owns a panel and a button placed in
  // it, the panel reports the button.
  void GetChildren(const TGetChildProc& proc, TComponent* root) override {
    for (int i = 0; i < root->ComponentCount(); ++i) {
      TComponent* child = root->Components(i);
      if (child->GetParentComponent() == this) proc(child);
    }
  }
  // Clears the link when the peer goes away; without this peer_ would point to a freed object. The
  // base class handles the notice first.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == peer_) peer_ = nullptr;
  }
  // Counts the calls, so a test can tell a missing call from a repeated one, and takes the peer
  // snapshot after the base class has finished.
  void Loaded() override {
    TComponent::Loaded();
    ++loadedCalls;
    peerAtLoaded = peer_;
  }
  // Takes any component as it is, whereas SetParentComponent turns anything but a widget into
  // null.
  void PlaceIn(TComponent* parent) { parent_ = parent; }

 protected:
  void SetParentComponent(TComponent* parent) override {
    // Only widgets nest; the form itself is no parent.
    parent_ = dynamic_cast<TTestWidget*>(parent);
  }
  void DefineProperties(TFiler& filer) override {
    TComponent::DefineProperties(filer);
    // Stays null when the filer has no ancestor or it is not a widget. The last argument of both
    // definitions says whether there is something to write: without an ancestor, a value that is
    // not empty; with one, a value that differs from it. An empty Secret is therefore still
    // written when the ancestor's is "abc", since otherwise the inherited text would remain.
    auto* ancestor = dynamic_cast<TTestWidget*>(filer.Ancestor());
    filer.DefineProperty(
        u"Secret", [this](TReader& reader) { Secret = reader.ReadString(); },
        [this](TWriter& writer) { writer.WriteString(Secret); },
        ancestor != nullptr ? Secret != ancestor->Secret : !Secret.empty());
    filer.DefineBinaryProperty(
        u"Blob",
        [this](TStream& stream) {
          // The block carries no length of its own, so the stream's size gives it. Blob must be
          // resized before the read, which fills it in place.
          Blob.resize(static_cast<std::size_t>(stream.Size()));
          stream.ReadBuffer(Blob.data(), static_cast<Integer>(Blob.size()));
        },
        [this](TStream& stream) { stream.WriteBuffer(Blob.data(), static_cast<Integer>(Blob.size())); },
        ancestor != nullptr ? Blob != ancestor->Blob : !Blob.empty());
  }

 private:
  std::unique_ptr<TTestFont> font_;
  std::unique_ptr<TTestItems> items_;
  std::unique_ptr<TStringList> lines_;
  TTestWidget* peer_ = nullptr;
  TComponent* parent_ = nullptr;
};

// Republishes Align with another default and adds a property of its own.
class TTestPanel : public TTestWidget {
  VELMORA_CLASS(TTestPanel, TTestWidget)
 public:
  // Starts at the default republished below. Writing the field instead of calling SetAlign keeps
  // construction out of setterLog.
  explicit TTestPanel(TComponent* owner) : TTestWidget(owner) { Align_ = alClient; }
  Integer Border() const { return border_; }
  void SetBorder(Integer border) {
    setterLog().push_back(u"Border");
    border_ = border;
  }
  static void DefinePublished(TPublishedTable& table) {
    // Changes the default of the inherited property for panels only; widgets keep alNone. The
    // getter and setter stay those of TTestWidget.
    table.Republish(u"Align").Default(alClient);
    VELMORA_PROPERTY(table, TTestPanel, Border).Default(1);
  }

 private:
  Integer border_ = 1;
};

class TTestForm : public TComponent {
  VELMORA_CLASS(TTestForm, TComponent)
 public:
  explicit TTestForm(TComponent* owner) : TComponent(owner) {}
  const String& Caption() const { return caption_; }
  void SetCaption(const String& caption) { caption_ = caption; }

  void ButtonClick(TObject*) { ++clicks; }
  // Adds 10 where ButtonClick adds 1, so the total tells which handlers ran: 12 means one panel
  // click and two button clicks.
  void PanelClick(TObject*) { clicks += 10; }
  int clicks = 0;

  static void DefinePublished(TPublishedTable& table) { VELMORA_PROPERTY(table, TTestForm, Caption); }
  static void DefineMethods(TMethodTable& table) {
    VELMORA_METHOD(table, TTestForm, ButtonClick);
    VELMORA_METHOD(table, TTestForm, PanelClick);
  }
  // The form's children are the owned components placed in no widget.
  void GetChildren(const TGetChildProc& proc, TComponent*) override {
    // A widget whose parent was set to the form is found here too, because SetParentComponent
    // stores null for a parent that is not a widget.
    for (int i = 0; i < ComponentCount(); ++i) {
      if (Components(i)->GetParentComponent() == nullptr) proc(Components(i));
    }
  }

 private:
  String caption_;
};

// TTestFont and TTestItems are not in the list; the widget's constructor creates those directly.
inline void registerStreamedClasses() {
  RegisterClasses({&TTestForm::StaticClass(), &TTestWidget::StaticClass(), &TTestPanel::StaticClass(),
                   &TTestItem::StaticClass()});
}

}  // namespace velmora::rtl::streamed
