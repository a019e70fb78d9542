/*
 * Looks up a name string by its id, with Load reading the header that get_Item needs to walk the
 * records and find their text.
 */
#include "report/pdf/frxNameTableClass.h"

namespace velmora::report {

namespace {
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kRecordSize = 12;
}  // namespace

void NameTableClass::Load() {
  header_.TableVersion = U16(0);
  header_.Count = U16(2);
  header_.stringOffset = U16(4);
  // The slice is discarded; the call is made for its range check, so a Count whose records leave
  // the table fails here rather than during a lookup.
  TTF_Helpers::Slice(Bytes(), kHeaderSize, std::size_t{header_.Count} * kRecordSize);
}

String NameTableClass::get_Item(std::uint16_t id) const {
  const TConstFontBytes table = Bytes();
  for (std::size_t i = 0; i < header_.Count; ++i) {
    const std::size_t record = kHeaderSize + kRecordSize * i;
    const std::uint16_t platform = TTF_Helpers::U16(table, record);
    const std::uint16_t encoding = TTF_Helpers::U16(table, record + 2);
    // Only Windows Unicode (3, 1) and the Unicode platform (0) pass, as their text is read as
    // 16-bit units. The first match wins, whatever its language.
    if (!((platform == 3 && encoding == 1) || platform == 0) || TTF_Helpers::U16(table, record + 6) != id) continue;
    const std::uint16_t length = TTF_Helpers::U16(table, record + 8);
    const auto text = TTF_Helpers::Slice(table, std::size_t{header_.stringOffset} + TTF_Helpers::U16(table, record + 10), length);
    String name;
    // Testing at + 1 leaves out an odd last byte.
    for (std::size_t at = 0; at + 1 < text.size(); at += 2) name.push_back(static_cast<char16_t>(TTF_Helpers::U16(text, at)));
    return name;
  }
  return String();
}

}  // namespace velmora::report
