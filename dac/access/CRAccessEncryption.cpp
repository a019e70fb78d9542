// Encrypted fields of a record set: which fields the dataset's encryptor protects, the
// decryption of each fetched record in place, and the per-value flags that say which
// values were stored encrypted.
#include "dac/access/CRAccess.h"
#include "dac/core/MemUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

#include <cstring>
#include <string>

namespace velmora::dac {

namespace {

// The encryption-state area holds one bit per encrypted field: FEncryptState keeps the bit
// mask in its low byte and the byte index above it.
Integer byteIndexOf(Integer EncryptState) { return EncryptState >> 8; }
Byte maskOf(Integer EncryptState) { return static_cast<Byte>(EncryptState & 0xFF); }

// Falls back to the numeric data type when no type info is registered, so the error message still
// identifies the field.
String typeName(const TCRFieldDesc& Field) {
  if (const TDBTypeInfo* info = GlobalDBTypeInfos().FindTypeInfo(Field.FDBType)) return info->Name();
  return rtl::IntToStr(Field.DataType());
}

}  // namespace

void TCRRecordSet::InitEncryptedFields() {
  // Zero is also what the early return leaves behind, and it makes SetEncrypted return at once.
  FEncryptStateSize = 0;
  if (FEncryptor == nullptr || FEncryptedFields.empty()) return;
  rtl::TStringList names;
  FCommand->SQLInfo().NamesToList(FEncryptedFields, names);
  Integer count = 0;
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TCRFieldDesc*>(Fields()[i]);
    // A field is chosen if the list holds either its name or its actual name; names that match no
    // field are ignored.
    if (field == nullptr || (names.IndexOf(field->Name()) < 0 && names.IndexOf(field->ActualName()) < 0)) continue;
    if (field->FieldDescKind() != fdkData || field->HasParent() || !IsEncryptableDataType(field->DataType()))
      throw rtl::Exception(rtl::Format(u"Data type cannot be encrypted: %s", {typeName(*field)}));
    field->FEncryptor = TCREncryptorUtils::Encryptor(FEncryptor);
    field->FDecryptor = TCREncryptorUtils::Decryptor(FEncryptor);
    // Bits are given out in field order. The tenth encrypted field has count 9, hence byte 1 and
    // mask 2, stored as 0x0102.
    field->FEncryptState = ((count / 8) << 8) | (1 << (count % 8));
    ++count;
  }
  // Rounds up to whole bytes: 8 fields need 1 byte, 9 need 2.
  FEncryptStateSize = count > 0 ? (count - 1) / 8 + 1 : 0;
}

bool TCRRecordSet::GetEncrypted(const TFieldDesc& Field, const Byte* RecBuf) const {
  const auto* field = dynamic_cast<const TCRFieldDesc*>(&Field);
  // A negative state means the field has no bit in the area, so it must be ruled out before the
  // index is computed.
  if (field == nullptr || field->FEncryptState < 0) return false;
  return (RecBuf[FEncryptStateOffset + byteIndexOf(field->FEncryptState)] & maskOf(field->FEncryptState)) != 0;
}

void TCRRecordSet::SetEncrypted(const TFieldDesc& Field, Byte* RecBuf, bool Value) {
  // Every record of every fetch comes here for each field: without encrypted fields there
  // is nothing to mark.
  if (FEncryptStateSize == 0) return;
  const auto* field = dynamic_cast<const TCRFieldDesc*>(&Field);
  if (field == nullptr || field->FEncryptState < 0) return;
  Byte& slot = RecBuf[FEncryptStateOffset + byteIndexOf(field->FEncryptState)];
  const Byte mask = maskOf(field->FEncryptState);
  // Up to eight fields share the byte, so only this field's bit may change: with mask 2, 5 becomes
  // 7 when set and 5 again when cleared.
  slot = static_cast<Byte>(Value ? slot | mask : slot & ~mask);
}

// Setting a field to null clears its encrypted mark; making it non-null sets the mark.
void TCRRecordSet::SetNull(const TFieldDesc& Field, Byte* RecBuf, bool Value) {
  TMemData::SetNull(Field, RecBuf, Value);
  // A value that is about to be written will be written encrypted.
  SetEncrypted(Field, RecBuf, !Value);
}

// Replaces each protected value in the buffer by its plain form. The decryptor receives the
// length, hands back the new one through the same variable, and reports in result whether the
// value was encrypted at all; ddtNonEncrypted leaves the stored value as it is.
void TCRRecordSet::DecryptRecord(Byte* RecBuf) {
  // All marks start at zero, so fields skipped below, such as nulls, read as not encrypted.
  std::memset(RecBuf + FEncryptStateOffset, 0, static_cast<std::size_t>(FEncryptStateSize));
  for (Integer i = 0; i < Fields().Count(); ++i) {
    auto* field = dynamic_cast<TCRFieldDesc*>(Fields()[i]);
    if (field == nullptr || !field->FDecryptor || GetNull(*field, RecBuf)) continue;
    Byte* slot = RecBuf + field->Offset();
    TCRDecryptedDataType result = ddtNonEncrypted;
    Cardinal length = 0;
    switch (field->DataType()) {
      case dtAStr:
      case dtExtAStr: {
        // The plain type keeps its text in the record itself, whereas the Ext type keeps only an
        // address there. The same split applies to the wide and binary types below.
        auto* text = field->DataType() == dtAStr ? reinterpret_cast<char*>(slot)
                                                 : static_cast<char*>(ReadAddressSlot(slot, 0));
        // The inline form passes the field's full size; the external one measures the text and
        // counts its terminator, so "abc" gives 4.
        length = static_cast<Cardinal>(field->DataType() == dtAStr ? field->Size() : std::strlen(text) + 1);
        field->FDecryptor(text, dtAStr, length, result);
        if (result != ddtNonEncrypted) text[length] = 0;
        break;
      }
      case dtWStr:
      case dtExtWStr: {
        auto* text = field->DataType() == dtWStr ? reinterpret_cast<char16_t*>(slot)
                                                 : static_cast<char16_t*>(ReadAddressSlot(slot, 0));
        // Size() is in bytes here and is halved to count characters: 42 bytes hold 21.
        const std::size_t capacity = field->DataType() == dtWStr ? static_cast<std::size_t>(field->Size()) / 2
                                                                 : std::char_traits<char16_t>::length(text) + 1;
        length = static_cast<Cardinal>(capacity);
        field->FDecryptor(text, dtWStr, length, result);
        if (result != ddtNonEncrypted) text[length / 2] = 0;
        break;
      }
      case dtBytes:
        length = field->Length();
        field->FDecryptor(slot, dtBytes, length, result);
        break;
      case dtVarBytes:
      case dtExtVarBytes: {
        Byte* buffer = field->DataType() == dtVarBytes ? slot : static_cast<Byte*>(ReadAddressSlot(slot, 0));
        // The value starts with a two-byte length and the data follows at offset 2. The prefix is
        // rewritten after decryption so that readers see the new length.
        length = ReadSlotValue<Word>(buffer);
        field->FDecryptor(buffer + 2, dtBytes, length, result);
        if (result != ddtNonEncrypted) WriteSlotValue<Word>(buffer, static_cast<Word>(length));
        break;
      }
      case dtBlob: {
        TBlob* blob = GetBlob(*field, RecBuf);
        length = blob->GetSize();
        field->FDecryptor(blob, dtBlob, length, result);
        if (result != ddtNonEncrypted && length == 0) blob->Clear();
        break;
      }
      case dtMemo:
      case dtWideMemo: {
        TBlob* blob = GetBlob(*field, RecBuf);
        // Memo contents are decrypted in a separate byte array, so the result has to be cut to the
        // new length and stored back.
        TBytes bytes = blob->AsBytes();
        length = static_cast<Cardinal>(bytes.size());
        // The blob's own Unicode flag picks the type passed on, whichever of the two memo types
        // the field has.
        field->FDecryptor(bytes.data(), blob->IsUnicode() ? dtWideMemo : dtMemo, length, result);
        if (result != ddtNonEncrypted) {
          bytes.resize(length);
          if (length == 0) {
            blob->Clear();
          } else {
            blob->SetAsBytes(bytes);
          }
        }
        break;
      }
      default: throw rtl::Exception(rtl::Format(u"Data type cannot be encrypted: %s", {typeName(*field)}));
    }
    // Only a successful decryption sets the mark; plain values and errors leave it clear.
    SetEncrypted(*field, RecBuf, result == ddtDecrypted);
    // A failure that yields no data turns the value into null. The base method is enough, as the
    // mark is already clear.
    if (result == ddtError && length == 0) TMemData::SetNull(*field, RecBuf, true);
  }
}

}  // namespace velmora::dac
