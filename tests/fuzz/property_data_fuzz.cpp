// Property data: the type-length-value records report objects carry as "PropData".
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Streams.h"

using namespace velmora::rtl;

namespace {

// Reads the input as property data into a component, then writes that component's properties back
// to bytes. The holder defines its properties through callbacks, covering a string, a list of
// variants, a collection of the small item class and a binary block. A new holder is made for each
// input, so nothing read from one carries over to the next.
class TDataItem : public TCollectionItem {
  VELMORA_CLASS(TDataItem, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  const String& Name() const { return name_; }
  void SetName(const String& name) { name_ = name; }
  static void DefinePublished(TPublishedTable& table) { VELMORA_PROPERTY(table, TDataItem, Name); }

 private:
  String name_;
};

class TDataHolder : public TComponent {
  VELMORA_CLASS(TDataHolder, TComponent)
 public:
  explicit TDataHolder(TComponent* owner)
      : TComponent(owner), items_(std::make_unique<TOwnedCollection>(this, TDataItem::StaticClass())) {}

 protected:
  // Serves both directions: a reading filer uses the first callback, a writing one the second. The
  // last argument is worked out at the time of the call, so on writing it reflects what was just
  // read, and empty values are left out.
  void DefineProperties(TFiler& filer) override {
    filer.DefineProperty(
        u"Text", [this](TReader& reader) { text_ = reader.ReadString(); },
        [this](TWriter& writer) { writer.WriteString(text_); }, !text_.empty());
    // Read only: a null writer with false keeps the numbers out of the written data.
    filer.DefineProperty(
        u"Numbers",
        [this](TReader& reader) {
          reader.ReadListBegin();
          while (!reader.EndOfList()) numbers_.push_back(reader.ReadVariant());
          reader.ReadListEnd();
        },
        nullptr, false);
    filer.DefineProperty(
        u"Items", [this](TReader& reader) { reader.ReadCollection(items_.get()); },
        [this](TWriter& writer) { writer.WriteCollection(items_.get()); }, items_->Count() > 0);
    filer.DefineBinaryProperty(
        u"Data",
        [this](TStream& stream) {
          // The buffer has to be sized first, since ReadBuffer fills memory that data_ must
          // already have: a 5-byte block resizes it to 5, then reads 5.
          data_.resize(static_cast<std::size_t>(stream.Size()));
          stream.ReadBuffer(data_.data(), static_cast<Integer>(data_.size()));
        },
        [this](TStream& stream) { stream.WriteBuffer(data_.data(), static_cast<Integer>(data_.size())); },
        !data_.empty());
  }

 private:
  String text_;
  std::vector<Variant> numbers_;
  std::unique_ptr<TOwnedCollection> items_;
  TBytes data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TBytes bytes(data, data + size);
  TDataHolder holder(nullptr);
  try {
    // If reading throws, the write is skipped, so a half-filled holder is never written.
    TReader::ReadDefinedProperties(bytes, &holder, nullptr);
    // What was read must write again.
    TWriter::WriteDefinedProperties(&holder, nullptr);
  } catch (const Exception&) {
    // Rejected input: a clear error is the expected outcome.
  }
  return 0;
}
