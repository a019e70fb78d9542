// Form descriptions: XML parsing, property values, references and handlers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Filer.h"

using namespace velmora::rtl;

namespace {

// Parses the input as an XML form description, builds a tree of test components from it and, if
// that succeeds, writes the tree out again. The widget publishes a spread of property kinds, among
// them a set, a component reference, an event and an owned collection, and reads two more through
// callbacks. The form supplies a method for handlers to name and hands its components to the
// writer. Registration of the classes comes before the first read, because the description refers
// to them by name.
enum TFuzzKind { fkNone, fkOne, fkTwo };
VELMORA_ENUM_TYPE(TFuzzKind, fkNone, fkOne, fkTwo)
using TFuzzKinds = EnumSet<TFuzzKind, fkTwo>;

class TFuzzItem : public TCollectionItem {
  VELMORA_CLASS(TFuzzItem, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  const String& Text() const { return text_; }
  void SetText(const String& text) { text_ = text; }
  static void DefinePublished(TPublishedTable& table) { VELMORA_PROPERTY(table, TFuzzItem, Text); }

 private:
  String text_;
};

class TFuzzWidget : public TComponent {
  VELMORA_CLASS(TFuzzWidget, TComponent)
 public:
  explicit TFuzzWidget(TComponent* owner)
      : TComponent(owner), items_(std::make_unique<TOwnedCollection>(this, TFuzzItem::StaticClass())) {}
  Integer Size() const { return size_; }
  void SetSize(Integer size) { size_ = size; }
  TFuzzKind Kind() const { return kind_; }
  void SetKind(TFuzzKind kind) { kind_ = kind; }
  TFuzzKinds Kinds() const { return kinds_; }
  void SetKinds(TFuzzKinds kinds) { kinds_ = kinds; }
  Double Ratio() const { return ratio_; }
  void SetRatio(Double ratio) { ratio_ = ratio; }
  const String& Caption() const { return caption_; }
  void SetCaption(const String& caption) { caption_ = caption; }
  TFuzzWidget* Peer() const { return peer_; }
  // Notification requests follow the pointer: the one at the old peer is withdrawn before the new
  // peer is asked. Either side may be null, so a peer can be set, replaced or cleared with the
  // same call.
  void SetPeer(TFuzzWidget* peer) {
    if (peer_ != nullptr) peer_->RemoveFreeNotification(this);
    peer_ = peer;
    if (peer_ != nullptr) peer_->FreeNotification(this);
  }
  TNotifyEvent OnClick() const { return onClick_; }
  void SetOnClick(TNotifyEvent onClick) { onClick_ = onClick; }
  TOwnedCollection* Items() const { return items_.get(); }
  // Assigns into the widget's own collection instead of taking over the pointer, so items_ stays
  // the sole owner of what it holds.
  void SetItems(TOwnedCollection* items) { items_->Assign(items); }
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // Without this, peer_ would dangle once the widget it refers to is destroyed. Removal of other
    // components leaves it alone.
    if (operation == opRemove && component == peer_) peer_ = nullptr;
  }
  static void DefinePublished(TPublishedTable& table) {
    VELMORA_PROPERTY(table, TFuzzWidget, Size);
    VELMORA_PROPERTY(table, TFuzzWidget, Kind);
    VELMORA_PROPERTY(table, TFuzzWidget, Kinds);
    VELMORA_PROPERTY(table, TFuzzWidget, Ratio);
    VELMORA_PROPERTY(table, TFuzzWidget, Caption);
    VELMORA_PROPERTY(table, TFuzzWidget, Peer);
    VELMORA_PROPERTY(table, TFuzzWidget, OnClick);
    VELMORA_PROPERTY(table, TFuzzWidget, Items);
  }

 protected:
  // Both properties pass a null writer and false for "has data", so they are taken in when read
  // but left out when the tree is written. Strings in "Values" are appended to whatever caption_
  // already holds: with "x" there, the list "a", "b" leaves "xab".
  void DefineProperties(TFiler& filer) override {
    filer.DefineProperty(
        u"Values",
        [this](TReader& reader) {
          reader.ReadListBegin();
          while (!reader.EndOfList()) caption_ += reader.ReadString();
          reader.ReadListEnd();
        },
        nullptr, false);
    filer.DefineBinaryProperty(u"Data", [this](const TBytes& bytes) { data_ = bytes; }, nullptr, false);
  }

 private:
  Integer size_ = 0;
  TFuzzKind kind_ = fkNone;
  TFuzzKinds kinds_;
  Double ratio_ = 0;
  String caption_;
  // Not owned; kept valid by the free notification that SetPeer asks for.
  TFuzzWidget* peer_ = nullptr;
  TNotifyEvent onClick_;
  std::unique_ptr<TOwnedCollection> items_;
  TBytes data_;
};

class TFuzzForm : public TComponent {
  VELMORA_CLASS(TFuzzForm, TComponent)
 public:
  using TComponent::TComponent;
  void Click(TObject*) {}
  static void DefineMethods(TMethodTable& table) { VELMORA_METHOD(table, TFuzzForm, Click); }
  // Passes on the components the form owns, which is how widgets below the root reach the writer.
  // The root argument is ignored.
  void GetChildren(const TGetChildProc& proc, TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) proc(Components(i));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A static initializer runs once per process, while this function is called again for each
  // input.
  static const bool registered = [] {
    RegisterClasses({&TFuzzForm::StaticClass(), &TFuzzWidget::StaticClass(), &TFuzzItem::StaticClass()});
    return true;
  }();
  (void)registered;
  // A view of the input, not a copy: it has no terminating zero and may contain zero bytes.
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  try {
    // The deleter frees the form on leaving the block, also when writing it throws.
    std::unique_ptr<TComponent, FreeObject> form(TReader(xml).ReadRootComponent(nullptr));
    // What was read must write again.
    TWriter().WriteRootComponent(form.get());
  } catch (const Exception&) {
    // Rejected input: a clear error is the expected outcome.
  }
  return 0;
}
