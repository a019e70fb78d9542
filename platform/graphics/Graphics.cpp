/*
 * Keeps the values of fonts, pens and brushes and tells a listener when they change. A setter
 * typically compares the new value with its field, stores it and then calls Changed, so a handler
 * reads the new state. AssignTo copies between two objects of one class by writing the target's
 * fields directly and ends in a single notice. The DefinePublished functions enter properties and
 * their defaults in a table, and one table of charset names serves the three lookups at the end.
 */
#include "platform/graphics/Graphics.h"

#include <array>

#include "platform/rtl/IdentMaps.h"

namespace velmora::graphics {

using namespace rtl;

namespace {

// Returns whether the field was written. Because an equal value gives false, a handler that sets
// the same value again raises no further notice and cannot loop.
template <class T>
bool assignIfDifferent(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// ---- TFont ----

void TFont::SetName(const String& value) {
  // An empty name is ignored and the font keeps the one it had.
  if (!value.empty() && assignIfDifferent(FName, value)) Changed();
}

// The sign flips because an em height is negative: -11 at 96 pixels per inch is 8.25 points and
// gives 8.
Integer TFont::Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }

void TFont::SetSize(Integer value) {
  // Calculated in floating point, since integer division would cut the fraction before rounding: 8
  // points at 96 pixels per inch is 10.67, giving -11 and not -10.
  SetHeight(static_cast<Integer>(-Round(static_cast<long double>(value) * FPixelsPerInch / 72)));
}

void TFont::SetHeight(Integer value) {
  if (assignIfDifferent(FHeight, value)) Changed();
}

void TFont::SetPixelsPerInch(Integer value) {
  // Zero and negative values are ignored, as Size divides by this field.
  if (value > 0) FPixelsPerInch = value;
}

void TFont::SetColor(TColor value) {
  if (assignIfDifferent(FColor, value)) Changed();
}

void TFont::SetStyle(TFontStyles value) {
  if (assignIfDifferent(FStyle, value)) Changed();
}

void TFont::SetPitch(TFontPitch value) {
  if (assignIfDifferent(FPitch, value)) Changed();
}

void TFont::SetCharset(TFontCharset value) {
  if (assignIfDifferent(FCharset, value)) Changed();
}

void TFont::SetOrientation(Integer value) {
  if (assignIfDifferent(FOrientation, value)) Changed();
}

void TFont::AssignTo(TPersistent* dest) {
  auto* target = dynamic_cast<TFont*>(dest);
  if (target == nullptr) return TPersistent::AssignTo(dest);
  // One change notice for the whole copy.
  const rtl::TNotifyEvent onChange = target->OnChange;
  // SetSize below ends in Changed, which would otherwise call the handler while the colour and
  // style are still the old ones.
  target->OnChange = nullptr;
  target->FName = FName;
  if (FPixelsPerInch != target->FPixelsPerInch) {
    // Runs with the target's own resolution, which is not copied. A height of -11 at 96 is size 8,
    // which becomes -21 on a target at 192.
    target->SetSize(Size());
  } else {
    target->FHeight = FHeight;
  }
  target->FColor = FColor;
  target->FStyle = FStyle;
  target->FPitch = FPitch;
  target->FCharset = FCharset;
  target->FOrientation = FOrientation;
  target->OnChange = onChange;
  target->Changed();
}

void TFont::DefinePublished(TPublishedTable& table) {
  // The defaults given here equal the initial values of the fields in the class, so change both
  // together.
  VELMORA_PROPERTY(table, TFont, Charset).Default(DEFAULT_CHARSET);
  VELMORA_PROPERTY(table, TFont, Color).Type(AliasType(u"TColor", TypeInfoOf<Integer>())).Default(clWindowText);
  VELMORA_PROPERTY(table, TFont, Height);
  VELMORA_PROPERTY(table, TFont, Name);
  VELMORA_PROPERTY(table, TFont, Orientation).Default(0);
  VELMORA_PROPERTY(table, TFont, Pitch).Default(fpDefault);
  // Height carries the size; storing both would let them disagree.
  VELMORA_PROPERTY(table, TFont, Size).Stored(false);
  // Under its declared name, so that scripts can assign their TFontStyles values to it.
  VELMORA_PROPERTY(table, TFont, Style).Type(AliasType(u"TFontStyles", TypeInfoOf<TFontStyles>())).Default(TFontStyles{});
  VELMORA_EVENT(table, TFont, OnChange);
}

// ---- TPen ----

void TPen::SetColor(TColor value) {
  if (assignIfDifferent(FColor, value)) Changed();
}

void TPen::SetWidth(Integer value) {
  // A negative width is ignored, while 0 is stored as given.
  if (value >= 0 && assignIfDifferent(FWidth, value)) Changed();
}

void TPen::SetStyle(TPenStyle value) {
  if (assignIfDifferent(FStyle, value)) Changed();
}

void TPen::SetMode(TPenMode value) {
  if (assignIfDifferent(FMode, value)) Changed();
}

void TPen::SetEndCap(TPenEndCap value) {
  if (assignIfDifferent(FEndCap, value)) Changed();
}

void TPen::SetJoin(TPenJoin value) {
  if (assignIfDifferent(FJoin, value)) Changed();
}

void TPen::SetDashes(const std::vector<Integer>& value) {
  // A dash of length 0 with round or square caps is a dot; a gap of 0 would join the dashes.
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Odd indexes are gaps, so 0, 4 passes and 4, 0 throws. The whole list is checked before it is
    // stored, so a rejected one leaves the pen's dashes as they were.
    if (value[i] < 0 || (i % 2 == 1 && value[i] == 0)) throw EArgumentException(u"Dash lengths must be positive");
  }
  if (assignIfDifferent(FDashes, value)) Changed();
}

void TPen::AssignTo(TPersistent* dest) {
  auto* target = dynamic_cast<TPen*>(dest);
  if (target == nullptr) return TPersistent::AssignTo(dest);
  target->FColor = FColor;
  target->FWidth = FWidth;
  target->FStyle = FStyle;
  target->FMode = FMode;
  target->FEndCap = FEndCap;
  target->FJoin = FJoin;
  target->FDashes = FDashes;
  // Sent even when the copied values equal the old ones.
  target->Changed();
}

void TPen::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TPen, Color).Type(AliasType(u"TColor", TypeInfoOf<Integer>())).Default(clBlack);
  VELMORA_PROPERTY(table, TPen, Mode).Default(pmCopy);
  VELMORA_PROPERTY(table, TPen, Style).Default(psSolid);
  VELMORA_PROPERTY(table, TPen, Width).Default(1);
  VELMORA_PROPERTY(table, TPen, EndCap).Default(pecRound);
  VELMORA_EVENT(table, TPen, OnChange);
}

// ---- TBrush ----

void TBrush::SetColor(TColor value) {
  bool changed = assignIfDifferent(FColor, value);
  if (value == clNone) {
    // The assignment stands first because || would skip it once the colour had changed, leaving
    // the style unclear.
    changed = assignIfDifferent(FStyle, bsClear) || changed;
  } else if (FStyle == bsClear) {
    // Only a clear brush turns solid; a hatched one keeps its hatch under the new colour. This
    // also counts as a change when the colour itself is the same.
    FStyle = bsSolid;
    changed = true;
  }
  if (changed) Changed();
}

void TBrush::SetStyle(TBrushStyle value) {
  if (assignIfDifferent(FStyle, value)) Changed();
}

void TBrush::SetBitmap(TBitmap* value) {
  // Compares pointers, so setting the same bitmap again after its pixels changed raises no notice.
  if (assignIfDifferent(FBitmap, value)) Changed();
}

void TBrush::AssignTo(TPersistent* dest) {
  auto* target = dynamic_cast<TBrush*>(dest);
  if (target == nullptr) return TPersistent::AssignTo(dest);
  target->FColor = FColor;
  target->FStyle = FStyle;
  // Only the pointer is copied: both brushes then refer to one bitmap, which must outlive its use
  // by either.
  target->FBitmap = FBitmap;
  target->Changed();
}

void TBrush::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TBrush, Color).Type(AliasType(u"TColor", TypeInfoOf<Integer>())).Default(clWhite);
  VELMORA_PROPERTY(table, TBrush, Style).Default(bsSolid);
  VELMORA_EVENT(table, TBrush, OnChange);
}

namespace {

// The length is written out, so adding a name means raising it too; a length larger than the list
// would leave blank entries at the end.
constexpr std::array<TIdentMapEntry, 19> kCharsetNames{{
    {ANSI_CHARSET, u"ANSI_CHARSET"},
    {DEFAULT_CHARSET, u"DEFAULT_CHARSET"},
    {SYMBOL_CHARSET, u"SYMBOL_CHARSET"},
    {MAC_CHARSET, u"MAC_CHARSET"},
    {SHIFTJIS_CHARSET, u"SHIFTJIS_CHARSET"},
    {HANGEUL_CHARSET, u"HANGEUL_CHARSET"},
    {JOHAB_CHARSET, u"JOHAB_CHARSET"},
    {GB2312_CHARSET, u"GB2312_CHARSET"},
    {CHINESEBIG5_CHARSET, u"CHINESEBIG5_CHARSET"},
    {GREEK_CHARSET, u"GREEK_CHARSET"},
    {TURKISH_CHARSET, u"TURKISH_CHARSET"},
    {VIETNAMESE_CHARSET, u"VIETNAMESE_CHARSET"},
    {HEBREW_CHARSET, u"HEBREW_CHARSET"},
    {ARABIC_CHARSET, u"ARABIC_CHARSET"},
    {BALTIC_CHARSET, u"BALTIC_CHARSET"},
    {RUSSIAN_CHARSET, u"RUSSIAN_CHARSET"},
    {THAI_CHARSET, u"THAI_CHARSET"},
    {EASTEUROPE_CHARSET, u"EASTEUROPE_CHARSET"},
    {OEM_CHARSET, u"OEM_CHARSET"},
}};

}  // namespace

bool CharsetToIdent(Integer charset, String& ident) { return IntToIdent(charset, ident, kCharsetNames); }

bool IdentToCharset(const String& ident, Integer& charset) { return IdentToInt(ident, charset, kCharsetNames); }

void GetCharsetValues(const std::function<void(const String& name)>& proc) { GetIdentValues(kCharsetNames, proc); }

}  // namespace velmora::graphics
