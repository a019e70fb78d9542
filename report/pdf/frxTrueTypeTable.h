#pragma once
// A table of a TrueType face: its directory entry and a view of its bytes inside the
// caller's font buffer. Specific tables are made from the generic one the directory gives.

#include <cstdint>

#include "report/pdf/TTFHelpers.h"

namespace velmora::report {

// One entry of a table directory, 16 bytes in the file:
//   tag[4] checkSum:u32 offset:u32 length:u32
// The tag stays in file byte order; offset counts from the start of the file.
struct TableEntry {
  Byte tag[4] = {};
  std::uint32_t checkSum = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// The face's offset table, 12 bytes in the file:
//   sfntversion:u32 numTables:u16 searchRange:u16 entrySelector:u16 rangeShift:u16
struct TableDirectory {
  std::uint32_t sfntversion = 0;
  std::uint16_t numTables = 0;
  std::uint16_t searchRange = 0;
  std::uint16_t entrySelector = 0;
  std::uint16_t rangeShift = 0;
};

enum ChecksumFaultAction {
  ChecksumFaultAction_IgnoreChecksum = 0,
  ChecksumFaultAction_ThrowException = 1,
  ChecksumFaultAction_Warn = 2,
};

class TrueTypeTable {
 public:
  // Reads the 16-byte entry at entryPosition of the font.
  TrueTypeTable(TFontBytes font, std::size_t entryPosition);
  // A specific table made from the generic one.
  explicit TrueTypeTable(const TrueTypeTable& source) = default;
  virtual ~TrueTypeTable() = default;
  TrueTypeTable& operator=(const TrueTypeTable&) = delete;

  const TableEntry& entry() const { return entry_; }
  std::uint32_t tag() const;
  std::uint32_t checkSum() const { return entry_.checkSum; }
  void SetCheckSum(std::uint32_t value) { entry_.checkSum = value; }
  std::uint32_t offset() const { return entry_.offset; }
  void SetOffset(std::uint32_t value) { entry_.offset = value; }
  std::uint32_t length() const { return entry_.length; }
  void SetLength(std::uint32_t value) { entry_.length = value; }
  // The tag as four characters, first file byte first.
  String TAGLINE() const;

  // Parses the table from the font buffer; the generic table reads nothing.
  virtual void Load() {}
  // Places the table at offset in the buffer and returns where the next one may start.
  // The generic move copies length raised to four bytes.
  virtual std::uint32_t Save(std::uint32_t newOffset);
  // Writes the entry as a directory entry at position; returns position + 16.
  std::size_t StoreDescriptor(std::size_t position) const;
  // Checksum of the table's bytes as they stand in the buffer.
  std::uint32_t CalcTableChecksum() const;

  // The table's bytes; the range error when they do not lie inside the buffer.
  TFontBytes Bytes() const { return TTF_Helpers::Slice(font_, entry_.offset, entry_.length); }
  TFontBytes Font() const { return font_; }

 protected:
  std::uint16_t U16(std::size_t at) const { return TTF_Helpers::U16(Bytes(), at); }
  std::int16_t I16(std::size_t at) const { return TTF_Helpers::I16(Bytes(), at); }
  std::uint32_t U32(std::size_t at) const { return TTF_Helpers::U32(Bytes(), at); }

 private:
  TFontBytes font_;
  TableEntry entry_;
};

// The four letters of a tag as a number, first letter highest, as directories sort them.
constexpr std::uint32_t TrueTypeTag(const char (&tag)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3]));
}

}  // namespace velmora::report
