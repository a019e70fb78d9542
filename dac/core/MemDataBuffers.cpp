// Field values in the database framework's buffer format.

#include <cstdlib>
#include <cstring>
#include <memory>

#include "dac/core/MemData.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// Copies at most MaxLen units up to the terminator, each bare LF becoming CR LF; then a zero.
template <class Unit>
void copyTextWithCRLF(const Unit* Source, Unit* Dest, Integer MaxLen) {
  Integer written = 0;
  Unit previous = 0;
  for (const Unit* p = Source; *p != 0 && written < MaxLen; ++p) {
    if (*p == Unit('\n') && previous != Unit('\r')) {
      // A bare LF takes two units. With just one left the copy stops before it, so a CR is not
      // written without its LF: with MaxLen 3, "ab\nc" gives "ab" and the zero.
      if (written + 2 > MaxLen) break;
      Dest[written++] = Unit('\r');
    }
    Dest[written++] = *p;
    previous = *p;
  }
  Dest[written] = 0;
}

// Copies the units before the terminator, at most MaxLen of them, and puts a zero behind them, so
// Dest needs room for MaxLen + 1 units. The count is tested before the unit is read: a Source that
// fills all MaxLen units needs no terminator.
template <class Unit>
void copyTextLimited(const Unit* Source, Unit* Dest, Integer MaxLen) {
  Integer count = 0;
  while (count < MaxLen && Source[count] != 0) ++count;
  std::memcpy(Dest, Source, static_cast<std::size_t>(count) * sizeof(Unit));
  Dest[count] = 0;
}

// The units of a text slot up to its terminator, at most MaxLen. The slot may sit at any offset
// of a packed record: each unit is read bytewise.
Integer packedTextLength(const Byte* Text, Integer MaxLen) {
  Integer count = 0;
  for (; count < MaxLen; ++count) {
    Char unit;
    std::memcpy(&unit, Text + static_cast<std::size_t>(count) * sizeof(Char), sizeof(Char));
    if (unit == 0) break;
  }
  return count;
}

// Trailing blanks of a value read out: zeros are passed over, blanks become zeros, and the
// first other unit stops the scan.
template <class Unit>
void trimTrailingBlanks(Unit* Text, Integer From) {
  // From is one past the last unit to look at. For the six units "ab", two blanks and two zeros,
  // From is 6: indexes 5 and 4 are passed over, 3 and 2 become zeros, and 'b' at 1 ends the scan.
  for (Integer i = From - 1; i >= 0; --i) {
    if (Text[i] == 0) continue;
    if (Text[i] != Unit(' ')) break;
    Text[i] = 0;
  }
}

template <class Unit>
Integer unitLength(const Unit* Text) {
  Integer n = 0;
  while (Text[n] != 0) ++n;
  return n;
}

// GetField uses this to tell heap buffers from the other complex kinds: a blank heap value leaves
// Dest alone, while a blank blob still hands out its handle.
bool isHeapKind(Word type) { return type == dtExtAStr || type == dtExtWStr || type == dtExtVarBytes; }

}  // namespace

// The slot holds a date-time as a double whatever the field type. Format sets what Dest receives,
// and so how large it must be: a double for dfMSecs and dfDateTime, a 32-bit integer for dfTime
// and dfDate.
void TData::GetDateFromBuf(const Byte* Buf, void* Date, bool, TDateFormat Format) {
  const double value = ReadSlotValue<double>(Buf);
  switch (Format) {
    case dfMSecs:
      WriteSlotValue<double>(Date, static_cast<double>(TimeStampToMSecs(DateTimeToTimeStamp(value))));
      break;
    case dfDateTime:
      WriteSlotValue<double>(Date, value);
      break;
    case dfTime:
      WriteSlotValue<std::int32_t>(Date, DateTimeToTimeStamp(value).Time);
      break;
    case dfDate:
      WriteSlotValue<std::int32_t>(Date, DateTimeToTimeStamp(value).Date);
      break;
  }
}

// The reverse of GetDateFromBuf: Source has the shape that Format calls for, and the slot gets a
// date-time double in each case, so stored dates, times and timestamps share one representation.
void TData::PutDateToBuf(Byte* Buf, const void* Date, bool, TDateFormat Format) {
  double value = 0;
  switch (Format) {
    case dfMSecs:
      // The millisecond count arrives as a double and is rounded to a whole number before it is
      // split into date and time parts.
      value = TimeStampToDateTime(MSecsToTimeStamp(Round(ReadSlotValue<double>(Date))));
      break;
    case dfDateTime:
      value = ReadSlotValue<double>(Date);
      break;
    case dfTime:
      // A time alone brings no day, so DateDelta fills the date part; equal times then give equal
      // slots.
      value = TimeStampToDateTime(TTimeStamp{ReadSlotValue<std::int32_t>(Date), DateDelta});
      break;
    case dfDate:
      value = TimeStampToDateTime(TTimeStamp{0, ReadSlotValue<std::int32_t>(Date)});
      break;
  }
  WriteSlotValue<double>(Buf, value);
}

// Writes one value from its slot to Dest in the shape its type calls for. Null flags are not
// looked at here: GetField settles them first and also finds the slot, which for a child field may
// be a temporary buffer.
void TData::GetFieldData(const TFieldDesc& Field, const Byte* FieldBuf, void* Dest, bool) {
  const Integer length = Field.Length();
  switch (Field.DataType()) {
    case dtAStr:
      if (NeedConvertEOL()) {
        copyTextWithCRLF(reinterpret_cast<const char*>(FieldBuf), static_cast<char*>(Dest), length);
      } else {
        // All Length bytes are copied, those behind a terminator too, and the zero goes after the
        // last of them, so Dest needs Length + 1 bytes.
        std::memcpy(Dest, FieldBuf, static_cast<std::size_t>(length));
        static_cast<char*>(Dest)[length] = 0;
      }
      break;
    case dtExtAStr: {
      const auto* text = static_cast<const char*>(ReadAddressSlot(FieldBuf, 0));
      // GetField returns early for a blank heap text, so a value that gets this far must have its
      // buffer.
      VELMORA_ASSERT(text != nullptr, u"MemData: a heap text without its buffer");
      if (NeedConvertEOL())
        copyTextWithCRLF(text, static_cast<char*>(Dest), length);
      else
        copyTextLimited(text, static_cast<char*>(Dest), length);
      break;
    }
    case dtWStr:
    case dtExtWStr: {
      if (Field.DataType() == dtWStr && !NeedConvertEOL()) {
        const Integer count = packedTextLength(FieldBuf, length);
        std::memcpy(Dest, FieldBuf, static_cast<std::size_t>(count) * sizeof(Char));
        static_cast<Char*>(Dest)[count] = 0;
        break;
      }
      // Declared outside the branch because text may point into it until the copy below is done.
      std::u16string units;
      const Char* text;
      if (Field.DataType() == dtWStr) {
        // The slot may sit at any offset of a packed record: read it unit by unit.
        units.resize(static_cast<std::size_t>(length) + 1);
        std::memcpy(units.data(), FieldBuf, (static_cast<std::size_t>(length) + 1) * 2);
        // Closes the text even when the slot's last unit is not zero, so the scan stays inside the
        // copy.
        units[static_cast<std::size_t>(length)] = 0;
        text = units.c_str();
      } else {
        text = static_cast<const Char*>(ReadAddressSlot(FieldBuf, 0));
        VELMORA_ASSERT(text != nullptr, u"MemData: a heap text without its buffer");
      }
      if (NeedConvertEOL())
        copyTextWithCRLF(text, static_cast<Char*>(Dest), length);
      else
        copyTextLimited(text, static_cast<Char*>(Dest), length);
      break;
    }
    case dtDate:
      GetDateFromBuf(FieldBuf, Dest, Field.HasParent(), dfDate);
      break;
    case dtTime:
      GetDateFromBuf(FieldBuf, Dest, Field.HasParent(), dfTime);
      break;
    case dtDateTime:
      // The slot keeps a date-time, but Dest gets milliseconds; PutFieldData expects the same
      // format back.
      GetDateFromBuf(FieldBuf, Dest, Field.HasParent(), dfMSecs);
      break;
    case dtBytes:
      std::memcpy(Dest, FieldBuf, static_cast<std::size_t>(length));
      break;
    case dtVarBytes:
      // The two extra bytes are the length prefix. The whole slot is copied, whatever count the
      // prefix holds.
      std::memcpy(Dest, FieldBuf, static_cast<std::size_t>(length) + 2);
      break;
    case dtExtVarBytes: {
      const auto* buffer = static_cast<const Byte*>(ReadAddressSlot(FieldBuf, 0));
      // The heap buffer starts with its own count, so only the used part is copied: a count of 5
      // moves 7 bytes. Without a buffer Dest stays as it was.
      if (buffer != nullptr) std::memcpy(Dest, buffer, ReadSlotValue<Word>(buffer) + 2u);
      break;
    }
    case dtVariant: {
      // Dest must already be a constructed Variant, since it is assigned to. A slot without an
      // object gives an empty one.
      auto* object = static_cast<TVariantObject*>(ReadObjectSlot(FieldBuf, 0));
      *static_cast<Variant*>(Dest) = object != nullptr ? object->Value() : Variant();
      break;
    }
    default:
      // For a blob this hands out the object handle, not the content, and adds no reference to it.
      std::memcpy(Dest, FieldBuf, static_cast<std::size_t>(Field.IsBlob() ? HandleSlotSize : Field.Size()));
      break;
  }
}

// IsBlank is set on each call, and a null Dest asks for nothing more. For a blank value other than
// a blob or object handle, Dest is left untouched, so callers must look at IsBlank before using
// it.
void TData::GetField(const TFieldDesc& Field, Byte* RecBuf, void* Dest, bool NeedConvert, bool& IsBlank) {
  IsBlank = Field.HasParent() ? GetChildFieldIsNull(Field, RecBuf) : GetNull(Field, RecBuf);
  if (Dest == nullptr) return;
  const Word type = Field.DataType();
  // A blank blob still gives its object's handle.
  if (IsBlank && !(Field.IsComplex() && !isHeapKind(type) && type != dtVariant)) return;
  Byte* buffer = RecBuf + Field.Offset();
  // A child buffer that is not native is a temporary one that has to be freed here. The owner does
  // that on each way out, also when GetFieldData throws; a native buffer is left alone.
  std::unique_ptr<Byte, decltype(&std::free)> owner(nullptr, &std::free);
  if (Field.HasParent()) {
    bool native = true;
    bool blank = true;
    buffer = GetChildField(Field, RecBuf, native, blank);
    if (!native) owner.reset(buffer);
  }
  if (buffer == nullptr) return;
  GetFieldData(Field, buffer, Dest, NeedConvert);
  // Trimming works on the copy in Dest; the record keeps its blanks.
  if (IsBlank || !trimApplies(Field.Fixed())) return;
  if (type == dtAStr || type == dtExtAStr) {
    auto* text = static_cast<char*>(Dest);
    trimTrailingBlanks(text, Field.Fixed() && type == dtAStr ? Field.Length() : unitLength(text));
  } else if (type == dtWStr || type == dtExtWStr) {
    auto* text = static_cast<Char*>(Dest);
    trimTrailingBlanks(text, unitLength(text));
  }
}

// Stores a value in its slot and leaves the null and changed flags to PutField. IsDatabaseValue
// matters for dtFloat alone.
void TData::PutFieldData(const TFieldDesc& Field, Byte* FieldBuf, void* Source, bool, bool IsDatabaseValue) {
  switch (Field.DataType()) {
    case dtAStr:
      // One unit of the slot is kept for the zero: a Size of 11 stores at most 10 characters, and
      // longer text is cut.
      copyTextLimited(static_cast<const char*>(Source), reinterpret_cast<char*>(FieldBuf), Field.Size() - 1);
      break;
    case dtExtAStr:
      // The slot owns its heap buffer, so the old one is given back before its address is
      // overwritten. Source must therefore not point into that buffer.
      FStringHeap->DisposeBuf(ReadAddressSlot(FieldBuf, 0));
      WriteAddressSlot(FieldBuf, 0, FStringHeap->AllocStr(static_cast<const char*>(Source)));
      break;
    case dtExtWStr:
      FStringHeap->DisposeBuf(ReadAddressSlot(FieldBuf, 0));
      WriteAddressSlot(FieldBuf, 0, FStringHeap->AllocWideStr(static_cast<const Char*>(Source)));
      break;
    case dtWStr: {
      const auto* text = static_cast<const Char*>(Source);
      Integer count = 0;
      while (count < Field.Length() && text[count] != 0) ++count;
      std::memcpy(FieldBuf, text, static_cast<std::size_t>(count) * 2);
      // count is at most Length, so the slot needs Length + 1 units. The offset is in bytes, hence
      // 2 * count.
      WriteSlotValue<Char>(FieldBuf + 2 * count, 0);
      break;
    }
    case dtFloat:
      // Values from the database are stored as they came; others are first rounded to the scale of
      // the field.
      WriteSlotValue<double>(FieldBuf, IsDatabaseValue ? ReadSlotValue<double>(Source)
                                                       : RoundToScale(Field.Scale(), ReadSlotValue<double>(Source)));
      break;
    case dtDate:
      PutDateToBuf(FieldBuf, Source, Field.HasParent(), dfDate);
      break;
    case dtTime:
      PutDateToBuf(FieldBuf, Source, Field.HasParent(), dfTime);
      break;
    case dtDateTime:
      PutDateToBuf(FieldBuf, Source, Field.HasParent(), dfMSecs);
      break;
    case dtBytes:
      std::memcpy(FieldBuf, Source, Field.Length());
      break;
    case dtVarBytes: {
      const Word count = ReadSlotValue<Word>(Source);
      // Checked before the copy, which would otherwise run past the slot. With Length 10, a count
      // of 10 copies 12 bytes and a count of 11 throws with the slot unchanged.
      if (count > Field.Length()) throw EConvertError(u"Invalid data size");
      std::memcpy(FieldBuf, Source, count + 2u);
      break;
    }
    case dtExtVarBytes: {
      FStringHeap->DisposeBuf(ReadAddressSlot(FieldBuf, 0));
      void* copy = nullptr;
      if (Source != nullptr) {
        const Word count = ReadSlotValue<Word>(Source);
        copy = FStringHeap->NewBuf(count + 2);
        std::memcpy(copy, Source, count + 2u);
      }
      WriteAddressSlot(FieldBuf, 0, copy);
      break;
    }
    case dtVariant: {
      auto* object = static_cast<TVariantObject*>(ReadObjectSlot(FieldBuf, 0));
      VELMORA_ASSERT(object != nullptr, u"MemData: Variant field without its object");
      auto* value = static_cast<Variant*>(Source);
      // The source Variant is emptied once its value is stored, so the caller must not count on it
      // afterwards.
      object->SetValue(*value);
      *value = Variant();
      break;
    }
    default:
      std::memcpy(FieldBuf, Source, static_cast<std::size_t>(Field.IsBlob() ? HandleSlotSize : Field.Size()));
      break;
  }
}

// The constraint check comes before the first write, so an exception from it leaves the record as
// it was. A null Source sets the field to null, a child field goes through PutChildField, and
// other values are written straight to the slot.
void TData::PutField(const TFieldDesc& Field, Byte* RecBuf, void* Source, bool NeedConvert, bool IsDatabaseValue) {
  if (TFieldConstraint* constraint = Field.CustomConstraint(); constraint != nullptr && !constraint->ComplexConstraint())
    CheckConstraint(Field, RecBuf, Source, *constraint);
  if (Source == nullptr) {
    SetNull(Field, RecBuf, true);
    SetChanged(Field, RecBuf, true);
    return;
  }
  if (Field.HasParent()) {
    PutChildField(Field, RecBuf, Source);
    SetChanged(Field, RecBuf, true);
    return;
  }
  Byte* slot = RecBuf + Field.Offset();
  PutFieldData(Field, slot, Source, NeedConvert, IsDatabaseValue);
  bool makeNull = false;
  // The test reads the slot after the write, so it judges what was stored. With either flag on, an
  // empty text counts as null.
  if (FSetEmptyStrToNull || FRequireEmptyStrToNull) {
    switch (Field.DataType()) {
      case dtAStr:
        makeNull = slot[0] == 0;
        break;
      case dtWStr:
        makeNull = ReadSlotValue<Char>(slot) == 0;
        break;
      case dtExtAStr: {
        const auto* text = static_cast<const char*>(ReadAddressSlot(slot, 0));
        makeNull = text == nullptr || text[0] == 0;
        break;
      }
      case dtExtWStr: {
        const auto* text = static_cast<const Char*>(ReadAddressSlot(slot, 0));
        makeNull = text == nullptr || text[0] == 0;
        break;
      }
      default:
        break;
    }
  }
  // Also needed when makeNull is false: it clears the null flag that an earlier value may have
  // left.
  SetNull(Field, RecBuf, makeNull);
  SetChanged(Field, RecBuf, true);
}

}  // namespace velmora::dac
