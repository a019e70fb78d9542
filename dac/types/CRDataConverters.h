#pragma once
// The converter routines behind the conversion matrix, and the stores they
// share.

#include <string_view>

#include "dac/types/CRDataTypeMap.h"
#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"

namespace velmora::dac {

using rtl::Int64;

struct TDataConverters {
  static TConvertStatus CopyByte(TConvertInfo& ConvertInfo);
  static TConvertStatus CopyInt16(TConvertInfo& ConvertInfo);
  static TConvertStatus CopyInt32(TConvertInfo& ConvertInfo);
  static TConvertStatus CopyInt64(TConvertInfo& ConvertInfo);
  static TConvertStatus CopyPtr(TConvertInfo& ConvertInfo);

  // Replaces the first ',' or '.' by the new separator; later ones stay.
  static void ChangeDecimalSeparator(String& Num, Char NewDecimalSeparator);
  static void ChangeDecimalSeparator(String& Num);

  // Text stores: csSuccess or csStringTruncated; DestLen in characters.
  static TConvertStatus StoreAStr(const char* Text, Integer SourceOffset, bool IgnoreConvertErrors, Integer& DestLen,
                                  Integer DestOffset, void* Dest, Integer& SourceLen);
  static TConvertStatus StoreWStr(const Char* Text, Integer SourceOffset, bool IgnoreConvertErrors, Integer& DestLen,
                                  Integer DestOffset, void* Dest, Integer& SourceLen);
  static TConvertStatus StoreExtAStr(const char* Text, Integer SourceOffset, bool IgnoreConvertErrors, Integer& DestLen,
                                     Integer DestOffset, void* DestSlot, TStringHeap* Heap, Integer& SourceLen);
  static TConvertStatus StoreExtWStr(const Char* Text, Integer SourceOffset, bool IgnoreConvertErrors, Integer& DestLen,
                                     Integer DestOffset, void* DestSlot, TStringHeap* Heap, Integer& SourceLen);
  static TConvertStatus StoreAnsiString(const AnsiString& Text, TConvertInfo& ConvertInfo);

  // Byte stores: csSuccess or csBinaryTruncated.
  static TConvertStatus StoreFixedBytes(const void* Source, Integer SourceOffset, bool IgnoreConvertErrors,
                                        Integer& DestLen, Integer DestOffset, void* Dest, Integer& SourceLen);
  static TConvertStatus StoreVarBytes(const void* Source, Integer SourceOffset, bool IgnoreConvertErrors,
                                      Integer& DestLen, Integer DestOffset, void* Dest, Integer& SourceLen);
  static TConvertStatus StoreExtVarBytes(const void* Source, Integer SourceOffset, bool IgnoreConvertErrors,
                                         Integer& DestLen, Integer DestOffset, void* DestSlot, TStringHeap* Heap,
                                         Integer& SourceLen);
  static TConvertStatus StoreBlobBytes(const void* Source, Integer SourceOffset, bool IgnoreConvertErrors,
                                       Integer& DestLen, Integer DestOffset, void* DestSlot, Integer& SourceLen);

  // A Currency value (ten-thousandths) into dtBCD, checked against the
  // destination scale.
  static TConvertStatus StoreScaledBCD(void* Dest, Integer DestLen, bool IgnoreConvertErrors, Integer DestScale,
                                       Int64 Value);
  // A TBcd into dtFMTBCD, checked against DestScale, then against the precision
  // DestLen.
  static TConvertStatus StoreFMTBCD(TConvertInfo& ConvertInfo, db::TBcd Value);
  // The TBcd of a decimal text through StoreFMTBCD; a text the BCD parser
  // rejects is out of range, and with IgnoreConvertErrors the zero of precision
  // 8 and scale 2 is written.
  static TConvertStatus StoreFMTBCDText(TConvertInfo& ConvertInfo, const String& Text);

  // Copies the fields and adds the local time zone, hour and minute both signed like the
  // offset: -330 minutes give -5 and -30.
  static void SQLTimeStampToOffset(const db::TSQLTimeStamp& Value, db::TSQLTimeStampOffset& Result);
};

// The routine registered under a converter name ("Int8ToUInt8"), or null for a name
// that no converter has.
TConvertProcedure ConverterByName(std::u16string_view Name);

}  // namespace velmora::dac
