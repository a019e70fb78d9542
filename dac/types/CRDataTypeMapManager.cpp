/*
 * Keeps two tables of data type converters and the manager that fills and queries them. Both
 * tables share one open-addressed hash table: a slot whose hash code is 0 is empty, the slot count
 * is a power of two so a hash can be masked to an index, and a collision moves on to the next
 * slot. An add grows the table if needed, rejects duplicates and stores the pointer, which the
 * table then owns. Lookups follow the same probe path and stop at the first empty slot, so one
 * slot must stay empty or a search would not end.
 */
#include "dac/types/CRDataTypeMap.h"

namespace velmora::dac {

// Mixes both types into a code that is not 0, since 0 marks an empty slot. The shifts differ for S
// and D, so the order of the pair counts: (1, 2) gives 3 ^ 16 ^ 64 ^ 1024 ^ 4096 = 5203, returned
// as 5204, while (2, 1) returns 8844.
Integer ConverterHashCode(Word S, Word D) {
  const std::uint32_t s = S, d = D;
  const std::uint32_t h = (s == 0 && d == 0) ? 42u : (s ^ d) ^ (d << 3) ^ (s << 6) ^ (d << 9) ^ (s << 12);
  // With 16-bit inputs h stays below 2^28, so adding 1 cannot wrap round to 0.
  return static_cast<Integer>(((h & 0x7FFFFFFFu) + 1u) & 0x7FFFFFFFu);
}

TFetchConverter::TFetchConverter(Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin,
                                 Integer DBScaleMax, Word DestDataType, Word InternalDataType, TCalcSizeFunc CalcLength,
                                 TCalcSizeFunc CalcScale)
    : FDBType(DBType),
      FDBLengthMin(DBLengthMin),
      FDBLengthMax(DBLengthMax),
      FDBScaleMin(DBScaleMin),
      FDBScaleMax(DBScaleMax),
      FDestDataType(DestDataType),
      FInternalDataType(InternalDataType),
      FCalcLength(CalcLength),
      FCalcScale(CalcScale) {}

TOnDemandConverter::TOnDemandConverter(Word SourceDataType, Word DestDataType, TConvertProcedure GetDataConverter,
                                       TConvertProcedure PutDataConverter, TCalcSizeFunc CalcLength,
                                       TCalcSizeFunc CalcScale)
    : FSourceDataType(SourceDataType),
      FDestDataType(DestDataType),
      FCalcLength(CalcLength),
      FCalcScale(CalcScale),
      FGetDataConverter(GetDataConverter),
      FPutDataConverter(PutDataConverter) {}

// The copy belongs to the caller and is in no dictionary until it is added, so its source type can
// still be changed.
std::unique_ptr<TOnDemandConverter> TOnDemandConverter::Clone() const {
  return std::make_unique<TOnDemandConverter>(FSourceDataType, FDestDataType, FGetDataConverter, FPutDataConverter,
                                              FCalcLength, FCalcScale);
}

// ---- TConverterDictionary
// -------------------------------------------------------------

TConverterDictionary::TConverterDictionary(Integer Capacity) {
  if (Capacity < 0) throw EDataTypeMappingError(u"List capacity out of bounds");
  // Matters for a capacity of 0, where SetCapacity returns at once: a threshold of 0 makes the
  // first Add call Grow before it probes.
  FGrowThreshold = 0;
  SetCapacity(Capacity);
}

TConverterDictionary::~TConverterDictionary() { Clear(); }

// Deletes the converters the table owns, so pointers handed out earlier by FindItem or Converters
// dangle afterwards. The zero threshold lets the emptied table be filled again through Grow.
void TConverterDictionary::Clear() {
  for (Item& item : FItems)
    if (item.HashCode != 0) delete item.Value;
  FItems.clear();
  FCount = 0;
  FGrowThreshold = 0;
}

void TConverterDictionary::SetCapacity(Integer Value) {
  if (Value == SlotCount()) return;
  // A Value of 0 gets past this check only when the table holds nothing.
  if (Value < FCount) throw EDataTypeMappingError(u"List capacity out of bounds");
  if (Value == 0) {
    Clear();
    return;
  }
  // Rounds up to a power of two, then doubles if Value would fill more than three quarters of it:
  // 5 gives 8 slots, 7 gives 16, and 256 gives 512. Value is thus a size hint, not the resulting
  // slot count.
  Integer slots = 4;
  while (slots < Value) slots *= 2;
  if (Value > slots / 4 * 3) slots *= 2;
  Rehash(slots);
}

// Moves the entries to a new slot array. NewSlotCount must be a power of two, for the mask, and
// larger than FCount, or the probe below may find no empty slot. Only pointers are copied, so
// nothing is deleted here and converter addresses stay valid.
void TConverterDictionary::Rehash(Integer NewSlotCount) {
  std::vector<Item> fresh(static_cast<std::size_t>(NewSlotCount));
  const Integer mask = NewSlotCount - 1;
  for (const Item& item : FItems) {
    if (item.HashCode == 0) continue;
    Integer slot = item.HashCode & mask;
    while (fresh[static_cast<std::size_t>(slot)].HashCode != 0) slot = (slot + 1) & mask;
    fresh[static_cast<std::size_t>(slot)] = item;
  }
  FItems = std::move(fresh);
  // Growing at half full keeps probe runs short and leaves empty slots to end them: with 4 slots
  // the threshold is 2, so the third Add doubles the table to 8.
  FGrowThreshold = NewSlotCount / 2;
}

void TConverterDictionary::Grow() { Rehash(FItems.empty() ? 4 : SlotCount() * 2); }

// Stores without checking for duplicates or room, so both Add methods grow and check first.
// Calling it on an empty slot array would index out of range. The release passes ownership to the
// table.
void TConverterDictionary::AddItem(Integer HashCode, std::unique_ptr<rtl::TObject> Value) {
  const Integer mask = SlotCount() - 1;
  Integer slot = HashCode & mask;
  while (FItems[static_cast<std::size_t>(slot)].HashCode != 0) slot = (slot + 1) & mask;
  FItems[static_cast<std::size_t>(slot)] = Item{HashCode, Value.release()};
  ++FCount;
}

// A duplicate must match in both types and all four bounds, so one type pair can hold several
// converters with different ranges. Value must not be null. On a duplicate the exception leaves
// the entries as they were, and Value is destroyed with its unique_ptr.
void TFetchConverterDictionary::Add(std::unique_ptr<TFetchConverter> Value) {
  // Must come before the mask is computed, because growing changes the slot count and moves
  // entries.
  if (FCount >= FGrowThreshold) Grow();
  const Integer hash = ConverterHashCode(Value->DBType(), Value->DestDataType());
  const Integer mask = SlotCount() - 1;
  for (Integer slot = hash & mask; FItems[static_cast<std::size_t>(slot)].HashCode != 0; slot = (slot + 1) & mask) {
    const Item& item = FItems[static_cast<std::size_t>(slot)];
    const auto* other = static_cast<const TFetchConverter*>(item.Value);
    if (item.HashCode == hash && other->DBType() == Value->DBType() && other->DestDataType() == Value->DestDataType() &&
        other->DBLengthMin() == Value->DBLengthMin() && other->DBLengthMax() == Value->DBLengthMax() &&
        other->DBScaleMin() == Value->DBScaleMin() && other->DBScaleMax() == Value->DBScaleMax())
      throw EDataTypeMappingError(u"List does not allow duplicates");
  }
  AddItem(hash, std::move(Value));
}

namespace {

// A bound of -1 is open and the others are inclusive: Min 5 with Max -1 accepts 5 and above.
bool WithinBounds(Integer Value, Integer Min, Integer Max) {
  return (Min == -1 || Value >= Min) && (Max == -1 || Value <= Max);
}

}  // namespace

// Returns the first match on the probe path, not the narrowest range. Where ranges for one pair
// overlap, the winner depends on slot order, which Rehash can change when a run wraps past the
// last slot.
TFetchConverter* TFetchConverterDictionary::FindItem(Word DBType, Integer DBLength, Integer DBScale,
                                                     Word DestDataType) const {
  if (FItems.empty()) return nullptr;
  const Integer hash = ConverterHashCode(DBType, DestDataType);
  const Integer mask = SlotCount() - 1;
  for (Integer slot = hash & mask; FItems[static_cast<std::size_t>(slot)].HashCode != 0; slot = (slot + 1) & mask) {
    const Item& item = FItems[static_cast<std::size_t>(slot)];
    auto* converter = static_cast<TFetchConverter*>(item.Value);
    // Different pairs can share a probe run, so a mismatch moves on to the next slot instead of
    // ending the search.
    if (item.HashCode != hash || converter->DBType() != DBType || converter->DestDataType() != DestDataType) continue;
    // A length of -1 means the caller gives none, so the converter's length range is ignored; the
    // scale works the same way.
    if (DBLength != -1 && !WithinBounds(DBLength, converter->DBLengthMin(), converter->DBLengthMax())) continue;
    if (DBScale != -1 && !WithinBounds(DBScale, converter->DBScaleMin(), converter->DBScaleMax())) continue;
    return converter;
  }
  return nullptr;
}

// The type pair alone is the key, so a second converter for the same pair throws even if its
// routines differ.
void TOnDemandConverterDictionary::Add(std::unique_ptr<TOnDemandConverter> Value) {
  if (FCount >= FGrowThreshold) Grow();
  if (FindItem(Value->SourceDataType(), Value->DestDataType()) != nullptr)
    throw EDataTypeMappingError(u"List does not allow duplicates");
  const Integer hash = ConverterHashCode(Value->SourceDataType(), Value->DestDataType());
  AddItem(hash, std::move(Value));
}

TOnDemandConverter* TOnDemandConverterDictionary::FindItem(Word SourceDataType, Word DestDataType) const {
  if (FItems.empty()) return nullptr;
  const Integer hash = ConverterHashCode(SourceDataType, DestDataType);
  const Integer mask = SlotCount() - 1;
  for (Integer slot = hash & mask; FItems[static_cast<std::size_t>(slot)].HashCode != 0; slot = (slot + 1) & mask) {
    const Item& item = FItems[static_cast<std::size_t>(slot)];
    auto* converter = static_cast<TOnDemandConverter*>(item.Value);
    if (item.HashCode == hash && converter->SourceDataType() == SourceDataType &&
        converter->DestDataType() == DestDataType)
      return converter;
  }
  return nullptr;
}

// The pointers come in slot order, not the order of adding, and the table still owns them.
std::vector<TOnDemandConverter*> TOnDemandConverterDictionary::Converters() const {
  std::vector<TOnDemandConverter*> result;
  for (const Item& item : FItems)
    if (item.HashCode != 0) result.push_back(static_cast<TOnDemandConverter*>(item.Value));
  return result;
}

// Does nothing when the pair is not found, but throws if a converter from NewDataType to
// DestDataType already exists.
void TOnDemandConverterDictionary::CloneConverter(Word SourceDataType, Word DestDataType, Word NewDataType) {
  const TOnDemandConverter* found = FindItem(SourceDataType, DestDataType);
  if (found == nullptr) return;
  auto copy = found->Clone();
  // Must precede Add, which hashes the source type; changing it on a stored converter would leave
  // it in a slot where lookups do not expect it.
  copy->SetSourceDataType(NewDataType);
  Add(std::move(copy));
}

void TOnDemandConverterDictionary::CloneConverters(Word SourceDataType, Word NewDataType) {
  // Collected first: adding may rehash the slots being walked.
  std::vector<std::unique_ptr<TOnDemandConverter>> copies;
  for (const TOnDemandConverter* converter : Converters()) {
    if (converter->SourceDataType() != SourceDataType) continue;
    copies.push_back(converter->Clone());
    copies.back()->SetSourceDataType(NewDataType);
  }
  // If one copy clashes with an existing pair, Add throws here; copies added before it stay in the
  // table and the rest are freed.
  for (auto& copy : copies) Add(std::move(copy));
}

// ---- TConverterManager
// ----------------------------------------------------------------

TConverterManager::TConverterManager()
    : FFetchConverters(std::make_unique<TFetchConverterDictionary>(256)),
      FOnDemandConverters(std::make_unique<TOnDemandConverterDictionary>(1024)) {
  // Needs the on-demand dictionary built above. The fetch dictionary starts empty and is filled
  // through AddFetchConverter.
  RegisterConversionMatrix();
}

TConverterManager::~TConverterManager() {
  FFetchConverters->Clear();
  FOnDemandConverters->Clear();
}

void TConverterManager::AddFetchConverter(std::unique_ptr<TFetchConverter> FetchConverter) {
  FFetchConverters->Add(std::move(FetchConverter));
}

// Leaves length and scale open and uses RequiredDataType as both the lookup type and the internal
// type.
void TConverterManager::AddFetchConverter(Word DBType, Word RequiredDataType) {
  AddFetchConverter(DBType, -1, -1, -1, -1, RequiredDataType, RequiredDataType, nullptr, nullptr);
}

void TConverterManager::AddFetchConverter(Word DBType, Word RequiredDataType, Word DestDataType,
                                          TCalcSizeFunc CalcLength, TCalcSizeFunc CalcScale) {
  AddFetchConverter(DBType, -1, -1, -1, -1, RequiredDataType, DestDataType, CalcLength, CalcScale);
}

void TConverterManager::AddFetchConverter(Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin,
                                          Integer DBScaleMax, Word RequiredDataType) {
  AddFetchConverter(DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, RequiredDataType, RequiredDataType,
                    nullptr, nullptr);
}

// The names shift here: RequiredDataType becomes the converter's destination type, which FindItem
// matches, and DestDataType becomes its internal type. Swapping them would store the converter
// under the wrong key.
void TConverterManager::AddFetchConverter(Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin,
                                          Integer DBScaleMax, Word RequiredDataType, Word DestDataType,
                                          TCalcSizeFunc CalcLength, TCalcSizeFunc CalcScale) {
  FFetchConverters->Add(std::make_unique<TFetchConverter>(DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax,
                                                          RequiredDataType, DestDataType, CalcLength, CalcScale));
}

void TConverterManager::ClearFetchMappers() { FFetchConverters->Clear(); }

void TConverterManager::AddOnDemandConverter(std::unique_ptr<TOnDemandConverter> OnDemandConverter) {
  FOnDemandConverters->Add(std::move(OnDemandConverter));
}

void TConverterManager::AddOnDemandConverter(Word SourceType, Word DestType, TConvertProcedure GetDataConverter,
                                             TConvertProcedure PutDataConverter, TCalcSizeFunc CalcLength,
                                             TCalcSizeFunc CalcScale) {
  FOnDemandConverters->Add(std::make_unique<TOnDemandConverter>(SourceType, DestType, GetDataConverter,
                                                                PutDataConverter, CalcLength, CalcScale));
}

// Also drops the pairs registered by the constructor, and does not register them again.
void TConverterManager::ClearOnDemandConverters() { FOnDemandConverters->Clear(); }

void TConverterManager::CloneOnDemandConverter(Word SourceDataType, Word DestDataType, Word NewDataType) {
  FOnDemandConverters->CloneConverter(SourceDataType, DestDataType, NewDataType);
}

void TConverterManager::CloneOnDemandConverters(Word SourceDataType, Word NewDataType) {
  FOnDemandConverters->CloneConverters(SourceDataType, NewDataType);
}

// DestDataType here is matched against what AddFetchConverter calls RequiredDataType. The result
// stays owned by the dictionary and is null when nothing fits.
TFetchConverter* TConverterManager::DetectFetchConverter(Word DBType, Integer DBLength, Integer DBScale,
                                                         Word DestDataType) const {
  return FFetchConverters->FindItem(DBType, DBLength, DBScale, DestDataType);
}

TOnDemandConverter* TConverterManager::DetectOnDemandConverter(Word SourceDataType, Word DestDataType) const {
  return FOnDemandConverters->FindItem(SourceDataType, DestDataType);
}

}  // namespace velmora::dac
