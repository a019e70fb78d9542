/*
 * Turns one face of a font buffer into table objects and rewrites it, in the same buffer, as a
 * font reduced to the glyphs asked for. PrepareFont comes first: it fills ListOfTables_, which
 * owns the tables, and points the typed members at entries of that list. After the keep-list is
 * filled, PackFont adds the components of composites, compacts glyf and loca, moves the tables
 * down and writes directory and checksums. Packing changes offsets, lengths and bytes, so the
 * source layout is gone afterwards.
 */
#include "report/pdf/frxTrueTypeFont.h"

#include <algorithm>

#include "platform/rtl/Strings.h"
#include "report/pdf/LockedNameList.h"

namespace velmora::report {

namespace {

constexpr std::uint32_t kTagCmap = TrueTypeTag("cmap"), kTagHead = TrueTypeTag("head"), kTagGlyf = TrueTypeTag("glyf"),
                        kTagGsub = TrueTypeTag("GSUB"), kTagHhea = TrueTypeTag("hhea"), kTagHmtx = TrueTypeTag("hmtx"),
                        kTagLoca = TrueTypeTag("loca"), kTagKern = TrueTypeTag("kern"), kTagName = TrueTypeTag("name"),
                        kTagPost = TrueTypeTag("post"), kTagMaxp = TrueTypeTag("maxp"), kTagOS2 = TrueTypeTag("OS/2"),
                        kTagPrep = TrueTypeTag("prep");

// Without these the face cannot be measured or packed.
bool isEssential(std::uint32_t tag) {
  // Concerns tables that are present but damaged: loadTable rethrows for these tags and drops the
  // others. A missing table is met later, by the code that needs it.
  return tag == kTagHead || tag == kTagHhea || tag == kTagHmtx || tag == kTagMaxp || tag == kTagLoca || tag == kTagGlyf ||
         tag == kTagCmap;
}

// Deeper nesting than this is no real glyph; it guards against cycles too.
constexpr std::size_t kMaxComponentDepth = 16;
constexpr std::uint32_t kChecksumMagic = 0xB1B0AFBA;
constexpr std::size_t kOffsetTableSize = 12;
constexpr std::size_t kEntrySize = 16;

// loadTable casts back by the same tag with static_cast, so both switches must name the same class
// for a tag. Other tags stay plain TrueTypeTable objects and are packed along with the rest.
std::unique_ptr<TrueTypeTable> specificTable(const TrueTypeTable& generic) {
  switch (generic.tag()) {
    case kTagCmap: return std::make_unique<CmapTableClass>(generic);
    case kTagHead: return std::make_unique<FontHeaderClass>(generic);
    case kTagGlyf: return std::make_unique<GlyphTableClass>(generic);
    case kTagGsub: return std::make_unique<GlyphSubstitutionClass>(generic);
    case kTagHhea: return std::make_unique<HorizontalHeaderClass>(generic);
    case kTagHmtx: return std::make_unique<HorizontalMetrixClass>(generic);
    case kTagLoca: return std::make_unique<IndexToLocationClass>(generic);
    case kTagKern: return std::make_unique<KerningTableClass>(generic);
    case kTagName: return std::make_unique<NameTableClass>(generic);
    case kTagPost: return std::make_unique<PostScriptClass>(generic);
    case kTagMaxp: return std::make_unique<MaximumProfileClass>(generic);
    case kTagOS2: return std::make_unique<OS2WindowsMetricsClass>(generic);
    case kTagPrep: return std::make_unique<PreProgramClass>(generic);
    default: return std::make_unique<TrueTypeTable>(generic);
  }
}

LockedNameList& checksumSkipList() {
  static LockedNameList list{u"EanGniv?", u"Roboto Cn"};
  return list;
}

// value * 1000 / unitsPerEm, a half going to the even neighbour.
Integer thousandths(std::uint32_t value, std::uint32_t unitsPerEm) {
  // 64 bits hold value * 1000 without overflow. Twice the remainder against the divisor finds the
  // half without fractions: with 2000 units per em, 1 gives 0.5 and becomes 0, while 3 gives 1.5
  // and becomes 2. unitsPerEm must not be 0, which AdvanceWidth checks.
  const std::uint64_t product = std::uint64_t{value} * 1000;
  const std::uint64_t quotient = product / unitsPerEm, twiceRemainder = 2 * (product % unitsPerEm);
  const bool up = twiceRemainder > unitsPerEm || (twiceRemainder == unitsPerEm && quotient % 2 == 1);
  return static_cast<Integer>(quotient + (up ? 1 : 0));
}

}  // namespace

const std::vector<std::uint32_t>& SkipTables() {
  static const std::vector<std::uint32_t> tags = {TrueTypeTag("EBLC"), TrueTypeTag("EBDT"), TrueTypeTag("hdmx"),
                                                  TrueTypeTag("VDMX"), TrueTypeTag("DSIG")};
  return tags;
}

void AddChecksumSkipFamily(const String& family) { checksumSkipList().Add(family); }

bool IsChecksumSkipFamily(const String& family) { return checksumSkipList().Contains(family); }

TrueTypeFont::TrueTypeFont(TFontBytes bgn, std::uint32_t font, ChecksumFaultAction action, std::vector<String>& warnings)
    : beginfile_ptr(bgn), checksum_action(action), selector_ptr(font), warnings_(warnings) {}

TrueTypeFont::~TrueTypeFont() = default;

void TrueTypeFont::PrepareFont(const std::vector<std::uint32_t>& skip_list) {
  if (prepared_) return;
  prepared_ = true;
  GuardFontFormat([&] {
    // Loading needs the directory, and the checksum step needs the loaded name table for its
    // family test, so this order is fixed.
    ReadTableDirectory(skip_list);
    LoadTables();
    CheckTablesChecksum();
  });
}

void TrueTypeFont::ReadTableDirectory(const std::vector<std::uint32_t>& skip_list) {
  const auto header = TTF_Helpers::Slice(beginfile_ptr, selector_ptr, kOffsetTableSize);
  dir_.sfntversion = TTF_Helpers::U32(header, 0);
  dir_.numTables = TTF_Helpers::U16(header, 4);
  dir_.searchRange = TTF_Helpers::U16(header, 6);
  dir_.entrySelector = TTF_Helpers::U16(header, 8);
  dir_.rangeShift = TTF_Helpers::U16(header, 10);
  // Called for its range check alone: the whole directory must lie in the buffer before the first
  // entry is read.
  TTF_Helpers::Slice(beginfile_ptr, selector_ptr + kOffsetTableSize, std::size_t{dir_.numTables} * kEntrySize);
  for (std::size_t i = 0; i < dir_.numTables; ++i) {
    const TrueTypeTable generic(beginfile_ptr, selector_ptr + kOffsetTableSize + kEntrySize * i);
    if (std::find(skip_list.begin(), skip_list.end(), generic.tag()) != skip_list.end()) continue;
    ListOfTables_.push_back(specificTable(generic));
  }
  dir_.numTables = static_cast<std::uint16_t>(ListOfTables_.size());
}

void TrueTypeFont::LoadTables() {
  // loca needs head and hmtx needs hhea: those load first, whatever the directory order.
  for (const std::uint32_t first : {kTagHead, kTagHhea, kTagMaxp}) {
    // These tags are essential, so a failure throws out of the loop and no entry is null when
    // tag() is read here.
    for (const auto& table : ListOfTables_) {
      if (table->tag() == first) loadTable(*table);
    }
  }
  for (const auto& table : ListOfTables_) {
    const std::uint32_t tag = table->tag();
    if (tag != kTagHead && tag != kTagHhea && tag != kTagMaxp) loadTable(*table);
  }
  // dropTable leaves a null instead of erasing, which would upset the loop above; the gaps are
  // closed here and the count follows.
  std::erase_if(ListOfTables_, [](const auto& table) { return table == nullptr; });
  dir_.numTables = static_cast<std::uint16_t>(ListOfTables_.size());
}

void TrueTypeFont::loadTable(TrueTypeTable& table) {
  try {
    table.Bytes();
    switch (table.tag()) {
      case kTagHead: (font_header = static_cast<FontHeaderClass*>(&table))->Load(); break;
      case kTagHhea: (horizontal_header = static_cast<HorizontalHeaderClass*>(&table))->Load(); break;
      case kTagMaxp: (profile = static_cast<MaximumProfileClass*>(&table))->Load(); break;
      case kTagHmtx:
        if (horizontal_header == nullptr) throw Exception(kTrueTypeFormatError);
        horizontal_metrix_table = static_cast<HorizontalMetrixClass*>(&table);
        // The number of metrics comes from hhea, not from hmtx itself, and has to be set before
        // Load.
        horizontal_metrix_table->SetNumberOfMetrics(horizontal_header->NumberOfHMetrics());
        horizontal_metrix_table->Load();
        break;
      case kTagLoca:
        if (font_header == nullptr) throw Exception(kTrueTypeFormatError);
        (index_to_location = static_cast<IndexToLocationClass*>(&table))->LoadIndexToLocation(*font_header);
        break;
      case kTagCmap: (cmap_table = static_cast<CmapTableClass*>(&table))->LoadCmapTable(); break;
      case kTagGlyf: (glyph_table = static_cast<GlyphTableClass*>(&table))->Load(); break;
      case kTagGsub: (gsub_table = static_cast<GlyphSubstitutionClass*>(&table))->Load(); break;
      case kTagKern: (kerning_table = static_cast<KerningTableClass*>(&table))->Load(); break;
      case kTagName: (name_table = static_cast<NameTableClass*>(&table))->Load(); break;
      case kTagPost: (postscript = static_cast<PostScriptClass*>(&table))->Load(); break;
      case kTagOS2: (windows_metrix = static_cast<OS2WindowsMetricsClass*>(&table))->Load(); break;
      case kTagPrep: (preprogram_table = static_cast<PreProgramClass*>(&table))->Load(); break;
      default: break;
    }
  } catch (const Exception& error) {
    const bool rangeError = dynamic_cast<const dac::ArgumentException*>(&error) != nullptr;
    if (isEssential(table.tag())) {
      if (rangeError) throw Exception(kTrueTypeFormatError);
      throw;
    }
    warnings_.push_back(u"Font format error: table \"" + table.TAGLINE() + u"\" left out (" +
                        (rangeError ? String(kTrueTypeFormatError) : error.Message()) + u")");
    // Comes last because it destroys the table, whose tag the warning text still reads.
    dropTable(table);
  }
}

// loadTable sets the typed member before Load runs, so a failed table is already pointed at and
// the pointer must be cleared. Essential tables are not listed, as their failure throws instead.
void TrueTypeFont::dropTable(const TrueTypeTable& table) {
  const auto clear = [&table](auto*& field) {
    if (field == &table) field = nullptr;
  };
  clear(gsub_table);
  clear(kerning_table);
  clear(name_table);
  clear(postscript);
  clear(windows_metrix);
  clear(preprogram_table);
  for (auto& owned : ListOfTables_) {
    if (owned.get() == &table) owned.reset();
  }
}

// Compares computed sums with those of the directory. Under ThrowException the first mismatch ends
// preparation; otherwise a mismatch adds a warning and the table stays in use.
void TrueTypeFont::CheckTablesChecksum() {
  if (checksum_action == ChecksumFaultAction_IgnoreChecksum || IsChecksumSkipFamily(FamilyName())) return;
  for (const auto& table : ListOfTables_) {
    const std::uint32_t computed = table->CalcTableChecksum();
    if (computed == table->checkSum()) continue;
    const String error = u"Table ID \"" + table->TAGLINE() + u"\" checksum error." + rtl::UIntToStr(computed) + u" " +
                         rtl::UIntToStr(table->checkSum());
    if (checksum_action == ChecksumFaultAction_ThrowException) throw Exception(error);
    warnings_.push_back(error);
  }
}

String TrueTypeFont::FamilyName() const { return name_table ? name_table->get_Item(1) : String(); }

String TrueTypeFont::FullName() const { return name_table ? name_table->get_Item(4) : String(); }

std::uint32_t TrueTypeFont::GetGlyphIndex(std::uint32_t ch) const { return cmap_table ? cmap_table->GetGlyphIndex(ch) : 0; }

// Gives 0 when the width cannot be computed: no hmtx or head, zero units per em, or no metrics.
// With 3 metrics, glyph 7 reads metric 2, the last one.
Integer TrueTypeFont::AdvanceWidth(std::uint32_t glyph) const {
  if (horizontal_metrix_table == nullptr || font_header == nullptr || font_header->unitsPerEm() == 0) return 0;
  const std::uint16_t count = horizontal_metrix_table->NumberOfMetrics();
  if (count == 0) return 0;
  const auto metric = horizontal_metrix_table->GetItem(glyph < count ? glyph : count - 1u);
  return thousandths(metric.advanceWidth, font_header->unitsPerEm());
}

// The set detects duplicates and the vector keeps the order, so both must change together. Whether
// a value is a glyph id or a character is settled by the flag given to PackFont.
void TrueTypeFont::AddCharacterToKeepList(std::uint16_t ch) {
  if (usedGlyphIndex_.insert(ch).second) ListOfUsedGlyphs.push_back(ch);
}

void TrueTypeFont::SetUsedGlyphs(const std::vector<Integer>& values) {
  // Checking comes before clearing, so a bad value leaves the old keep-list intact.
  for (Integer value : values) {
    if (value < 0 || value > 0xFFFF) throw Exception(u"Format error");
  }
  ListOfUsedGlyphs.clear();
  usedGlyphIndex_.clear();
  for (Integer value : values) AddCharacterToKeepList(static_cast<std::uint16_t>(value));
}

Integer TrueTypeFont::Width(std::uint16_t glyph) const {
  const auto found = widthIndex_.find(glyph);
  return found != widthIndex_.end() ? found->second : 0;
}

void TrueTypeFont::addIndex(std::uint16_t glyph) {
  // widthIndex_ tells whether the glyph is new. A component shared by several composites is thus
  // listed once, and Indices and GlyphWidths stay parallel.
  if (!widthIndex_.emplace(glyph, AdvanceWidth(glyph)).second) return;
  Indices.push_back(glyph);
  GlyphWidths.push_back(widthIndex_[glyph]);
}

// A composite's components at every depth, each before the glyph that uses it; path holds
// the composites being walked, so a glyph that contains itself is refused.
void TrueTypeFont::collectComponents(std::uint16_t glyph, std::vector<std::uint16_t>& path) {
  std::uint32_t location = 0;
  const std::uint32_t size = index_to_location->GetGlyph(glyph, location);
  // An empty glyph has no components to look for; the caller still adds it to the index.
  if (size == 0) return;
  // path holds the chain from the kept glyph down, not the glyphs seen so far, so two composites
  // may share a component. A chain of 16 is accepted; a seventeenth non-empty level throws.
  if (path.size() >= kMaxComponentDepth || std::find(path.begin(), path.end(), glyph) != path.end()) {
    throw Exception(kTrueTypeFormatError);
  }
  path.push_back(glyph);
  for (std::uint16_t component : glyph_table->CheckGlyph(location, size)) {
    collectComponents(component, path);
    addIndex(component);
  }
  path.pop_back();
}

void TrueTypeFont::CollectGlyphs(const std::vector<std::uint16_t>& list, bool glyphIds) {
  Indices.clear();
  GlyphWidths.clear();
  widthIndex_.clear();
  for (std::uint16_t entry : list) {
    const std::uint32_t mapped = glyphIds ? entry : GetGlyphIndex(entry);
    if (mapped > 0xFFFF) throw Exception(kTrueTypeFormatError);
    const auto glyph = static_cast<std::uint16_t>(mapped);
    std::vector<std::uint16_t> path;
    collectComponents(glyph, path);
    addIndex(glyph);
  }
}

void TrueTypeFont::PackGlyphTable(bool glyphIds) {
  if (glyph_table == nullptr) throw Exception(u"Glyph table not found");
  if (index_to_location == nullptr || font_header == nullptr) throw Exception(kTrueTypeFormatError);
  const std::int16_t format = font_header->indexToLocFormat();
  if (format != 0 && format != 1) throw Exception(u"Unknown IndexToLoc value");
  // Sorts the keep-list itself, so after packing UsedGlyphs() no longer shows the order of
  // addition.
  std::sort(ListOfUsedGlyphs.begin(), ListOfUsedGlyphs.end());
  CollectGlyphs(ListOfUsedGlyphs, glyphIds);
  std::vector<std::uint16_t> sorted = Indices;
  std::sort(sorted.begin(), sorted.end());
  std::vector<Byte> glyphs;
  std::size_t next = 0;
  // Glyph ids are not renumbered: a dropped glyph gets equal start and end locations and becomes
  // empty. With glyphs 0 and 3 kept, of 20 and 12 bytes, locations 0 to 3 become 0, 20, 20, 20 and
  // the rest 32. Ascending order matters, because the entries overwritten go up to the current
  // glyph and later glyphs still need their source locations.
  for (std::uint16_t glyph : sorted) {
    std::uint32_t location = 0;
    const std::uint32_t size = index_to_location->GetGlyph(glyph, location);
    const auto bytes = glyph_table->GlyphBytes(location, size);
    for (; next <= glyph; ++next) index_to_location->SetLocation(next, static_cast<std::uint32_t>(glyphs.size()));
    glyphs.insert(glyphs.end(), bytes.begin(), bytes.end());
  }
  // Overlapping loca entries could describe more bytes than glyf holds.
  const auto target = TTF_Helpers::Slice(glyph_table->Bytes(), 0, glyphs.size());
  // Copied only after the kept glyphs have been read, since the target is the table they came
  // from.
  std::copy(glyphs.begin(), glyphs.end(), target.begin());
  glyph_table->SetLength(static_cast<std::uint32_t>(glyphs.size()));
  for (; next < index_to_location->Count(); ++next) {
    index_to_location->SetLocation(next, static_cast<std::uint32_t>(glyphs.size()));
  }
  index_to_location->WriteLocations();
}

std::vector<Byte> TrueTypeFont::PackFont(bool glyphIds) {
  return GuardFontFormat([&] {
    struct Source {
      TrueTypeTable* table;
      std::uint32_t offset, length;
    };
    std::vector<Source> byOffset;
    // Offsets and lengths are recorded before PackGlyphTable shortens glyf and Save moves the
    // tables, so the checks below see the source layout.
    for (const auto& table : ListOfTables_) byOffset.push_back({table.get(), table->offset(), table->length()});
    std::stable_sort(byOffset.begin(), byOffset.end(), [](const Source& a, const Source& b) { return a.offset < b.offset; });
    PackGlyphTable(glyphIds);
    // Tables move toward the buffer start in source order, so none is overwritten before
    // it is saved, unless the directory lets tables overlap.
    std::uint32_t position = static_cast<std::uint32_t>(kOffsetTableSize + kEntrySize * ListOfTables_.size());
    std::uint64_t sourceEnd = 0;
    for (const auto& source : byOffset) {
      // A table may start neither in the area already written nor inside the table before it. With
      // 10 tables the directory ends at 12 + 160 = 172, so the first table must start there or
      // later.
      if (source.offset < position || source.offset < sourceEnd) throw Exception(kTrueTypeFormatError);
      sourceEnd = std::uint64_t{source.offset} + source.length;
      position = source.table->Save(position);
      if (position % 4 != 0) throw Exception(u"Align error");
      source.table->SetCheckSum(source.table->CalcTableChecksum());
    }
    // The directory needs the final offsets, lengths and sums, and the file sum must cover the
    // directory, so these calls follow the loop in this order.
    WriteTableDirectory();
    SetChecksumAdjustment(position);
    const auto packed = TTF_Helpers::Slice(beginfile_ptr, 0, position);
    return std::vector<Byte>(packed.begin(), packed.end());
  });
}

void TrueTypeFont::WriteTableDirectory() {
  // The packed face starts at offset 0, even when it was read from further inside a collection.
  const auto header = TTF_Helpers::Slice(beginfile_ptr, 0, kOffsetTableSize);
  // The binary-search fields follow the table count, which packing may have lowered.
  std::uint16_t entrySelector = 0;
  while ((2u << entrySelector) <= dir_.numTables) ++entrySelector;
  // For 13 tables entrySelector is 3, searchRange 8 * 16 = 128 and rangeShift 208 - 128 = 80.
  dir_.searchRange = static_cast<std::uint16_t>((1u << entrySelector) * kEntrySize);
  dir_.entrySelector = entrySelector;
  dir_.rangeShift = static_cast<std::uint16_t>(dir_.numTables * kEntrySize - dir_.searchRange);
  TTF_Helpers::PutU32(header, 0, dir_.sfntversion);
  TTF_Helpers::PutU16(header, 4, dir_.numTables);
  TTF_Helpers::PutU16(header, 6, dir_.searchRange);
  TTF_Helpers::PutU16(header, 8, dir_.entrySelector);
  TTF_Helpers::PutU16(header, 10, dir_.rangeShift);
  std::vector<const TrueTypeTable*> byTag;
  for (const auto& table : ListOfTables_) byTag.push_back(table.get());
  // Entries go in ascending tag order, as a binary search needs, while the table data keep their
  // source order.
  std::stable_sort(byTag.begin(), byTag.end(), [](const auto* a, const auto* b) { return a->tag() < b->tag(); });
  std::size_t position = kOffsetTableSize;
  for (const auto* table : byTag) position = table->StoreDescriptor(position);
}

void TrueTypeFont::SetChecksumAdjustment(std::uint32_t position) {
  const std::uint32_t sum = TTF_Helpers::CalcTableChecksum(TTF_Helpers::Slice(beginfile_ptr, 0, position));
  // The unsigned subtraction wraps when the sum is larger: a sum one above the constant gives
  // 0xFFFFFFFF.
  if (font_header != nullptr) font_header->SaveFontHeader(kChecksumMagic - sum);
}

}  // namespace velmora::report
