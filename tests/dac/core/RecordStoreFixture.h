#pragma once
// A record store whose "fetch" appends a fixed set of rows, so that open, close and reopen
// behave as with a provider's record set.

#include <string>
#include <vector>

#include "dac/core/MemData.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac::testing {

struct FieldSpec {
  const char16_t* name;
  Word dataType;
  Word length = 0;
  TFieldDescKind kind = fdkData;
};

class TestStore : public TMemData {
 public:
  explicit TestStore(std::vector<FieldSpec> specs) : specs_(std::move(specs)) {}

  std::vector<std::vector<rtl::Variant>> rows;  // appended by every open

  void CreateFieldDescs() override {
    for (const FieldSpec& spec : specs_) {
      TFieldDesc* field = CreateFieldDesc();
      field->SetName(spec.name);
      field->SetDataType(spec.dataType);
      field->SetLength(spec.length);
      field->SetSize(RecordSetClass()->GetBufferSize(spec.dataType, spec.length));
      field->SetFieldDescKind(spec.kind);
      field->SetFieldNo(static_cast<Word>(Fields().Count() + 1));
      Fields().Add(field);
    }
  }

  // A record buffer with its complex slots made; the caller hands it to the store.
  std::vector<Byte> makeRecord(const std::vector<rtl::Variant>& values) {
    std::vector<Byte> buffer(static_cast<std::size_t>(RecordSize() + CalcRecordSize() + 8), 0);
    InitRecord(buffer.data());
    CreateComplexFields(buffer.data(), true);
    Integer column = 0;
    for (Integer i = 0; i < Fields().Count() && column < static_cast<Integer>(values.size()); ++i) {
      const TFieldDesc& field = *Fields().Items(i);
      if (field.FieldDescKind() == fdkCalculated) continue;
      PutFieldAsVariant(field, buffer.data(), values[static_cast<std::size_t>(column++)], true);
    }
    return buffer;
  }

  void append(const std::vector<rtl::Variant>& values) {
    std::vector<Byte> buffer = makeRecord(values);
    AppendRecord(buffer.data());
  }

  void insert(const std::vector<rtl::Variant>& values) {
    std::vector<Byte> buffer = makeRecord(values);
    InsertRecord(buffer.data());
  }

  // The current record's copy; its complex slots still belong to the store.
  std::vector<Byte> current() {
    std::vector<Byte> buffer(static_cast<std::size_t>(RecordSize() + CalcRecordSize() + 8), 0);
    GetRecord(buffer.data());
    return buffer;
  }

  rtl::Variant value(const std::vector<Byte>& record, const char16_t* name) {
    return GetFieldValue(*FieldByName(name), const_cast<Byte*>(record.data()));
  }

  // Values of one field over the visible records, in order.
  std::vector<std::string> column(const char16_t* name) {
    std::vector<std::string> result;
    std::vector<Byte> buffer(static_cast<std::size_t>(RecordSize() + 8), 0);
    SetToBegin();
    for (GetNextRecord(buffer.data()); !Eof(); GetNextRecord(buffer.data())) {
      const rtl::Variant v = value(buffer, name);
      result.push_back(rtl::VarIsNull(v) ? std::string("null") : rtl::StringToUTF8(v.AsString()));
    }
    return result;
  }

  // Edits the current record: a copy with its own complex values, changed and posted.
  void edit(const char16_t* name, const rtl::Variant& newValue) {
    std::vector<Byte> buffer = current();
    AddRefComplexFields(buffer.data(), false);
    PutFieldAsVariant(*FieldByName(name), buffer.data(), newValue);
    PostRecord(buffer.data());
  }

 protected:
  void InternalOpen(bool DisableInitFields) override {
    if (!DisableInitFields) InitFields();
    for (const auto& row : rows) append(row);
  }

 private:
  std::vector<FieldSpec> specs_;
};

// Rows arrive as from a server: fetched, neither cached as appended nor written back.
class TFetchedStore : public TestStore {
 public:
  using TestStore::TestStore;
  void NotifyAppend() override {
    if (!fetching_) TestStore::NotifyAppend();
  }

 protected:
  void InternalOpen(bool DisableInitFields) override {
    const bool cached = FCachedUpdates;
    FCachedUpdates = false;
    fetching_ = true;
    try {
      TestStore::InternalOpen(DisableInitFields);
    } catch (...) {
      FCachedUpdates = cached;
      fetching_ = false;
      throw;
    }
    FCachedUpdates = cached;
    fetching_ = false;
  }

 private:
  bool fetching_ = false;
};

}  // namespace velmora::dac::testing
