#pragma once
// Column definitions and rows of a result set, in the text layout or, for a prepared
// statement, the binary layout.

#include <memory>

#include "dac/mysql/MyCall.h"
#include "dac/mysql/MySqlBind.h"

namespace velmora::dac {

class TMySqlSession;

class TMySqlResultSet {
 public:
  // Takes the session's pending column count and definitions.
  explicit TMySqlResultSet(TMySqlSession* session);
  TMySqlResultSet(TMySqlSession* session, rtl::Integer fieldCount, const TMySqlFieldInfos& fields);

  rtl::Integer FieldCount() const { return ffieldCount; }
  const TMySqlFieldInfos& Fields() const { return ffields; }
  bool Eof() const { return feof; }
  TMySqlBinds& Binds() { return *FBinds; }
  TMySqlSession* Session() const { return fsession; }
  // Forgets the session without touching it: the session is gone or no longer ours.
  void DetachSession() { fsession = nullptr; }
  // Rows of a prepared statement's execution come in the binary layout.
  void SetIsPrepared(bool value) { FIsPrepared = value; }

  TMySqlFieldInfos ReadFieldsInfo(rtl::Integer fieldCount);
  // The next row into binds; False at the end of the rows.
  bool Fetch(TMySqlBinds* binds);
  // Receives count packets and the closing EOF into the session's ring.
  void SkipRows(rtl::Integer count);
  // Decodes the packet kept in ring slot index.
  bool ReadRow(TMySqlBinds* binds, rtl::Integer index);
  // Drops the row, what is left of the result and every further result of the command.
  void ClearBuffer();

 private:
  rtl::Integer ffieldCount = 0;
  const rtl::Byte* frowBuffer = nullptr;
  TMySqlFieldInfos ffields;
  TMySqlSession* fsession;
  bool feof = false;
  std::unique_ptr<TMySqlBinds> FBinds;
  bool FIsPrepared = false;

  void decodeRow(const rtl::Byte* row, rtl::Integer length, TMySqlBinds* binds) const;
};

// Decodes a text row of binds->Items.size() length-prefixed values; raises 2027 when a value
// runs past the packet end or a prefix is 255.
void DecodeTextRow(const rtl::Byte* row, rtl::Integer length, TMySqlBinds* binds);

// Decodes a binary row of the given columns: a 0x00 header, a null bitmap whose first two bits
// are unused, then each non-null value in the size its type takes (length-prefixed for every type
// without a fixed size). Raises 2027 when the bitmap or a value runs past the packet end or a
// prefix is 255.
void DecodeBinaryRow(const rtl::Byte* row, rtl::Integer length, const TMySqlFieldInfos& fields, TMySqlBinds* binds);

}  // namespace velmora::dac
