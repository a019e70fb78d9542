/*
 * Keeps each row as a block of bytes and copies it in and out of the framework's record buffers. A
 * buffer holds the stored fields, the calculated fields, an 8-byte block with row index and
 * bookmark flag, and a 16-byte bookmark carrying the row's id. InternalOpen works out the layout,
 * ReadRecordData moves the cursor and fills a buffer, field access goes through the buffer that
 * fits the current state, and PostData copies the result back. The cursor runs from -1, before the
 * first row, to the row count, behind the last. Bookmarks use ids because indexes shift when rows
 * come and go.
 */
#pragma once
// A dataset over a vector of records, written against the buffer protocol the way a real
// store does: the database framework's tests drive it, and the data-aware controls'
// tests show its rows.

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/Strings.h"

namespace velmora::db::test {

// A blob's bytes while a field reads or writes them; what was written is handed back when
// the stream goes.
class TArrayBlobStream : public rtl::TMemoryStream {
 public:
  using Commit = std::function<void(const TBytes&)>;
  TArrayBlobStream(const TBytes& content, Commit commit) : commit_(std::move(commit)) {
    // Skipped for empty content, whose data pointer may be null. Writing leaves the position at
    // the end, so it is set back for the reader.
    if (!content.empty()) WriteBuffer(content.data(), static_cast<Integer>(content.size()));
    SetPosition(0);
  }
  ~TArrayBlobStream() override {
    // Written bytes reach the dataset only here, so a blob write takes effect when its stream is
    // destroyed. Read streams carry no callback.
    if (commit_) commit_(Bytes());
  }

 private:
  Commit commit_;
};

class TArrayDataSet : public TDataSet {
 public:
  // The id is what bookmarks store, so it has to be unique among the rows. The data gets its
  // proper length when the dataset opens.
  struct Record {
    Int64 id = 0;
    std::vector<std::uint8_t> data;
  };

  explicit TArrayDataSet(TComponent* owner = nullptr) : TDataSet(owner) {}

  // Rows put in directly bypass the id counter, so the caller has to give them distinct ids.
  std::vector<Record>& Records() { return records_; }
  // The dataset this one follows as a detail.
  void SetMasterSource(TDataSource* source) {
    // Checked before the assignment, so a refused source leaves the old one in place.
    if (source != nullptr && IsLinkedTo(source)) DatabaseError(u"Circular datalinks are not allowed", this);
    masterSource_ = source;
  }
  TDataSource* GetDataSource() const override { return masterSource_; }
  void SetReadOnlyData(bool value) { readOnly_ = value; }
  // As while a stored form is read.
  void SetReading(bool reading) {
    if (reading) IncludeState(rtl::csReading);
    else ExcludeState(rtl::csReading);
  }
  void FailOpen(bool value) { failOpen_ = value; }
  // Every data event this dataset handled, in order.
  std::vector<TDataEvent> handledEvents;
  // Makes the next PostData (or DeleteData) fail with an EDatabaseError this many times.
  void FailNextOperations(int count) { failures_ = count; }

  // Adds a record from values in field-definition order (nullptr-free Variants; Null = null).
  void AddRow(const std::vector<Variant>& values) {
    bool wasActive = Active();
    VELMORA_ASSERT(wasActive, u"open the dataset first");
    Append();
    // Null values are skipped because a fresh record starts with all fields null; fields beyond
    // the end of the list stay null too.
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!VarIsNull(values[i])) Fields()[static_cast<int>(i)]->SetValue(values[i]);
    Post();
  }

  // Each value is preceded by a byte that is 0 for null. With a null buffer the call only tells
  // whether there is a value.
  bool GetFieldData(TField* field, void* buffer) override {
    TRecordBuffer record = stateBuffer();
    if (record == nullptr) return false;
    std::span<std::uint8_t> bytes(record, static_cast<std::size_t>(RecordBufferSize()));
    std::size_t offset = valueOffset(field);
    bool present = bytes[offset] != 0;
    if (present && buffer != nullptr) copyValue(field, bytes.subspan(offset + 1).data(), buffer);
    return present;
  }
  using TDataSet::GetFieldData;

  void WriteFieldData(TField* field, const void* buffer) override {
    TDataSetState state = State();
    if (state != dsEdit && state != dsInsert && state != dsCalcFields && state != dsFilter)
      DatabaseError(u"Dataset not in edit or insert mode", this);
    // Field numbers above 0 belong to stored fields. While calculated fields are being worked out
    // those must not change, and Validate runs before any byte is written, so a rejected value
    // leaves the old one intact.
    if (field->FieldNo() > 0) {
      if (state == dsCalcFields) DatabaseError(u"Dataset not in edit or insert mode", this);
      if (field->ReadOnly() && state != dsFilter)
        DatabaseErrorFmt(u"Field '%s' cannot be modified", {field->DisplayName()}, this);
      field->Validate(buffer);
    }
    TRecordBuffer record = stateBuffer();
    std::span<std::uint8_t> bytes(record, static_cast<std::size_t>(RecordBufferSize()));
    std::size_t offset = valueOffset(field);
    bytes[offset] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) copyValue(field, buffer, bytes.subspan(offset + 1).data());
    else std::memset(bytes.subspan(offset + 1).data(), 0, static_cast<std::size_t>(field->DataSize()));
    // Calculated and filter passes are internal, so they do not announce a change.
    if (state != dsCalcFields && state != dsFilter) DataEvent(deFieldChange, reinterpret_cast<NativeInt>(field));
  }
  using TDataSet::WriteFieldData;

  bool BookmarkValid(const TBookmark& bookmark) override { return indexOf(bookmark) >= 0; }
  // Orders by present row position, not by id. A bookmark whose row is gone counts as -1 and so
  // comes before all existing rows.
  Integer CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    int x = indexOf(a);
    int y = indexOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }

  // The key name is used as a single field name and the options are ignored. If nothing matches,
  // the cursor stays where it was.
  bool Locate(const String& keyFields, const Variant& keyValues, TLocateOptions) override {
    CheckBrowseMode();
    int index = find(keyFields, keyValues);
    SetFound(index >= 0);
    if (index < 0) return false;
    doScroll([&] { cursor_ = index; });
    return true;
  }

  // Blob slots hold a handle into the blob table; a write makes a new entry, so that a
  // cancelled edit leaves the stored record's blob as it was.
  std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override {
    TRecordBuffer record = stateBuffer();
    if (record == nullptr) DatabaseError(u"Dataset not in edit or insert mode", this);
    std::span<std::uint8_t> bytes(record, static_cast<std::size_t>(RecordBufferSize()));
    std::size_t offset = valueOffset(field);
    TBytes content;
    // A write-only stream starts empty; the other modes start from the stored bytes, provided the
    // field is not null.
    if (mode != bmWrite && bytes[offset] != 0) content = blobs_[ReadValue<std::uint64_t>(bytes, offset + 1)];
    if (mode == bmRead) return std::make_unique<TArrayBlobStream>(content, nullptr);
    if (State() != dsEdit && State() != dsInsert) DatabaseError(u"Dataset not in edit or insert mode", this);
    // The callback keeps a view of the current record buffer, so the stream has to go while the
    // edit is still open, before Post copies that buffer.
    return std::make_unique<TArrayBlobStream>(content, [this, field, bytes, offset](const TBytes& written) {
      blobs_.push_back(written);
      bytes[offset] = written.empty() ? 0 : 1;
      // The handle is the index of the entry just added: with three blobs stored, the new one gets
      // 3. Entries are not removed, so older handles stay valid.
      WriteValue<std::uint64_t>(bytes, offset + 1, blobs_.size() - 1);
      DataEvent(deFieldChange, reinterpret_cast<NativeInt>(field));
    });
  }

  // Reads the row through a scratch buffer, so neither the cursor nor the current record moves.
  Variant Lookup(const String& keyFields, const Variant& keyValues, const String& resultFields) override {
    int index = find(keyFields, keyValues);
    if (index < 0) return rtl::Null();
    return readRecordValue(index, resultFields);
  }

 protected:
  void HandleDataEvent(TDataEvent event, NativeInt info) override {
    // Noted before the base class acts, so an event is on the list even if handling it throws.
    handledEvents.push_back(event);
    TDataSet::HandleDataEvent(event, info);
  }

  void InternalOpen() override {
    if (failOpen_) DatabaseError(u"cannot open", this);
    // The fields must exist before they can be bound.
    if (DefaultFields()) CreateFields();
    BindFields(true);
    SetBookmarkSize(16);
    recordSize_ = 0;
    offsets_.clear();
    for (int i = 0; i < FieldDefs().Count(); ++i) {
      TFieldDef* def = FieldDefs().Items(i);
      // Each field takes one presence byte plus its value, so behind a 4-byte integer at offset 0
      // the next field starts at 5. A blob needs only 8 bytes for its handle.
      offsets_.push_back(recordSize_);
      TFieldClass fieldClass = DefaultFieldClass(def->DataType());
      bool blob = fieldClass != nullptr && fieldClass->InheritsFrom(&TBlobField::StaticClass());
      recordSize_ += 1 + (blob ? 8 : NativeDataSize(def->DataType(), def->Size()));
    }
    // Rows survive closing and are fitted to the layout here. Bytes added are zero, so fields they
    // cover read as null.
    for (Record& record : records_) record.data.resize(static_cast<std::size_t>(recordSize_));
    // Before the first row, so that the first step forward lands on row 0.
    cursor_ = -1;
    open_ = true;
  }
  void InternalClose() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  bool IsDataOpen() const override { return open_; }
  Integer GetRecordSize() const override { return recordSize_; }
  bool GetCanModify() const override { return !readOnly_; }

  // Steps until a row passes the filter or an end is reached. With three rows and the cursor on 1,
  // gmNext delivers row 2, and the next call parks the cursor on 3 and returns grEOF. gmCurrent
  // cannot step on, so a rejected row gives grError.
  TGetResult ReadRecordData(TRecordBuffer buffer, TGetMode mode, bool) override {
    int count = static_cast<int>(records_.size());
    for (;;) {
      switch (mode) {
        case gmCurrent:
          if (cursor_ < 0) return grBOF;
          if (cursor_ >= count) return grEOF;
          break;
        case gmNext:
          if (cursor_ >= count - 1) {
            cursor_ = count;
            return grEOF;
          }
          ++cursor_;
          break;
        case gmPrior:
          if (cursor_ <= 0) {
            cursor_ = -1;
            return grBOF;
          }
          --cursor_;
          break;
      }
      fillBuffer(buffer, cursor_);
      if (accepted(buffer)) return grOK;
      if (mode == gmCurrent) return grError;
    }
  }

  // Zeroed presence bytes make every stored field null.
  void InitRecordData(TRecordBuffer buffer) override { std::memset(buffer, 0, static_cast<std::size_t>(recordSize_)); }
  void ResetCalcFields(TRecordBuffer buffer) override {
    std::memset(buffer + recordSize_, 0, static_cast<std::size_t>(CalcFieldsSize()));
  }

  void ReadBookmarkData(TRecordBuffer buffer, TBookmark& data) const override {
    data.assign(buffer + bookmarkOffset(), buffer + bookmarkOffset() + 16);
  }
  void WriteBookmarkData(TRecordBuffer buffer, const TBookmark& data) override {
    // Cleared first, so a shorter bookmark is padded with zeros; a longer one is cut at 16 bytes.
    std::memset(buffer + bookmarkOffset(), 0, 16);
    std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 16), buffer + bookmarkOffset());
  }
  TBookmarkFlag ReadBookmarkFlag(TRecordBuffer buffer) const override {
    // The flag sits right behind the 4-byte row index.
    return static_cast<TBookmarkFlag>(buffer[infoOffset() + 4]);
  }
  void WriteBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override { buffer[infoOffset() + 4] = flag; }
  void GoToBookmarkData(const TBookmark& bookmark) override {
    int index = indexOf(bookmark);
    // Raised before the cursor is changed, so a failed jump leaves the position alone.
    if (index < 0) DatabaseError(u"Record not found", this);
    cursor_ = index;
  }
  // Goes by the id in the buffer's bookmark rather than its saved index, which may be out of date
  // after inserts or deletes.
  void SetToRecordData(TRecordBuffer buffer) override {
    TBookmark bookmark;
    ReadBookmarkData(buffer, bookmark);
    GoToBookmarkData(bookmark);
  }
  // One step before the first row, as its counterpart stops one step behind the last; the
  // following gmNext or gmPrior then reaches the end row itself.
  void GoToFirstData() override { cursor_ = -1; }
  void GoToLastData() override { cursor_ = static_cast<int>(records_.size()); }
  Integer GetRecordCount() const override { return static_cast<Integer>(records_.size()); }
  Integer GetRecNo() const override {
    TRecordBuffer buffer = ActiveBuffer();
    if (IsEmpty() || buffer == nullptr) return -1;
    // The index saved when the buffer was filled counts from 0, record numbers from 1.
    return ReadValue<Integer>(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(RecordBufferSize())),
                              static_cast<std::size_t>(infoOffset())) + 1;
  }

  void PostData() override {
    TDataSet::PostData();
    // A requested failure comes before the rows are touched, so the stored data stays as it was.
    failIfAsked();
    Record record;
    record.data.assign(ActiveBuffer(), ActiveBuffer() + recordSize_);
    if (State() == dsEdit) {
      records_[static_cast<std::size_t>(cursor_)].data = record.data;
      return;
    }
    record.id = ++lastId_;
    // A record flagged bfEOF goes to the end; any other goes in front of the current row. With the
    // cursor on 1, the new row becomes 1 and the old one moves to 2. The max covers a cursor of
    // -1.
    int at = ReadBookmarkFlag(ActiveBuffer()) == bfEOF ? static_cast<int>(records_.size()) : std::max(cursor_, 0);
    records_.insert(records_.begin() + at, record);
    cursor_ = at;
  }
  void DeleteData() override {
    failIfAsked();
    // The cursor keeps its number and so points at the row that followed, or behind the end if the
    // last one went.
    records_.erase(records_.begin() + cursor_);
  }
  void AddRecordData(TRecordBuffer buffer, bool append) override {
    Record record{++lastId_, std::vector<std::uint8_t>(buffer, buffer + recordSize_)};
    int at = append ? static_cast<int>(records_.size()) : std::max(cursor_, 0);
    records_.insert(records_.begin() + at, record);
  }

 private:
  // With 40 bytes of stored fields and 5 of calculated ones, this block starts at 45, its flag is
  // at 49 and the bookmark at 53.
  int infoOffset() const { return recordSize_ + CalcFieldsSize(); }
  int bookmarkOffset() const { return infoOffset() + 8; }

  std::size_t valueOffset(const TField* field) const {
    // Field numbers count from 1, the offsets from 0. Calculated fields have no such number and
    // lie behind the stored part at their own offset.
    if (field->FieldNo() > 0) return static_cast<std::size_t>(offsets_[static_cast<std::size_t>(field->FieldNo() - 1)]);
    return static_cast<std::size_t>(recordSize_ + field->Offset());
  }

  static void copyValue(const TField* field, const void* from, void* to) {
    if (field->DataType() == ftVariant) *static_cast<Variant*>(to) = *static_cast<const Variant*>(from);
    else std::memcpy(to, from, static_cast<std::size_t>(field->DataSize()));
  }

  // Picks the buffer that field access means in the present state. Null says there is no record to
  // read, as when browsing an empty dataset, and GetFieldData then reports the field as null.
  TRecordBuffer stateBuffer() const {
    switch (State()) {
      case dsBrowse:
        return IsEmpty() ? nullptr : ActiveBuffer();
      case dsEdit:
      case dsInsert:
        return ActiveBuffer();
      case dsCalcFields:
        return CalcBuffer();
      case dsFilter:
        return filterBuffer_;
      default:
        return nullptr;
    }
  }

  void fillBuffer(TRecordBuffer buffer, int index) {
    const Record& record = records_[static_cast<std::size_t>(index)];
    std::copy(record.data.begin(), record.data.end(), buffer);
    std::span<std::uint8_t> bytes(buffer, static_cast<std::size_t>(RecordBufferSize()));
    WriteValue<Integer>(bytes, static_cast<std::size_t>(infoOffset()), index);
    WriteBookmarkFlag(buffer, bfCurrent);
    TBookmark bookmark(16, 0);
    WriteValue<Int64>(bookmark, 0, record.id);
    WriteBookmarkData(buffer, bookmark);
    // Comes last because calculating may read the stored fields just copied in.
    GetCalcFields(buffer);
  }

  bool accepted(TRecordBuffer buffer) {
    if (!Filtered() || !OnFilterRecord) return true;
    // In the filter state, field reads go to filterBuffer_, so the handler sees the candidate row
    // instead of the active one. The state is put back on both ways out, or a throwing handler
    // would leave the dataset stuck in it.
    TDataSetState saved = SetTempState(dsFilter);
    filterBuffer_ = buffer;
    bool accept = true;
    try {
      OnFilterRecord(this, accept);
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
    return accept;
  }

  int indexOf(const TBookmark& bookmark) const {
    // Too short to hold an 8-byte id, so it cannot name a row.
    if (bookmark.size() < 8) return -1;
    Int64 id = ReadValue<Int64>(bookmark);
    for (std::size_t i = 0; i < records_.size(); ++i)
      if (records_[i].id == id) return static_cast<int>(i);
    return -1;
  }

  Variant readRecordValue(int index, const String& fieldName) {
    // Only the stored part is copied in; calculated fields stay zero and read as null here.
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(RecordBufferSize()), 0);
    const Record& record = records_[static_cast<std::size_t>(index)];
    std::copy(record.data.begin(), record.data.end(), scratch.begin());
    TDataSetState saved = SetTempState(dsFilter);
    // Points into a local buffer. That is fine after the return, because stateBuffer looks at it
    // only in the filter state and each user sets it anew.
    filterBuffer_ = scratch.data();
    Variant value;
    try {
      value = FieldByName(fieldName)->AsVariant();
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
    return value;
  }

  // Checks rows in stored order and returns the first match, or -1.
  int find(const String& keyField, const Variant& key) {
    for (std::size_t i = 0; i < records_.size(); ++i)
      if (VarSameValue(readRecordValue(static_cast<int>(i), keyField), key)) return static_cast<int>(i);
    return -1;
  }

  template <typename Move>
  void doScroll(Move move) {
    DoBeforeScroll();
    // The move comes after DoBeforeScroll, so an exception there leaves the cursor alone. Resync
    // then refills the buffers around the new row.
    move();
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }

  void failIfAsked() {
    // Each failure uses up one of the requested count, after which operations succeed again.
    if (failures_ > 0) {
      --failures_;
      DatabaseError(u"Update failed", this);
    }
  }

  std::vector<Record> records_;
  std::vector<TBytes> blobs_;
  std::vector<int> offsets_;
  int recordSize_ = 0;
  int cursor_ = -1;
  bool open_ = false;
  bool readOnly_ = false;
  bool failOpen_ = false;
  int failures_ = 0;
  // Raised before each use and not reset on closing, so the first row gets 1 and the ids of
  // deleted rows do not come back.
  Int64 lastId_ = 0;
  TRecordBuffer filterBuffer_ = nullptr;
  TDataSource* masterSource_ = nullptr;
};

// The numbered rows most tests use: ID (required integer), NAME (10 characters), PRICE
// (BCD with 2 decimals).
inline void AddNumberedFieldDefs(TArrayDataSet& dataSet) {
  dataSet.FieldDefs().Add(u"ID", ftInteger, 0, true);
  dataSet.FieldDefs().Add(u"NAME", ftString, 10);
  dataSet.FieldDefs().Add(u"PRICE", ftBCD, 2);
}

// Opens the dataset and appends rows 1..count: ID i, NAME "r<i>", PRICE i * 1.5; the
// first row is current afterwards.
inline void FillNumberedRows(TArrayDataSet& dataSet, int count) {
  // The field definitions must be in place by now, because opening lays out the records from them.
  // For i = 2 the row is 2, "r2", 3.0.
  dataSet.Open();
  for (int i = 1; i <= count; ++i)
    dataSet.AppendRecord({Variant(i), Variant(u"r" + rtl::IntToStr(i)), Variant(i * 1.5)});
  dataSet.First();
}

}  // namespace velmora::db::test
