/*
 * Splits a text held in memory, or a stream read block by block, into lexems with the help of
 * symbol and keyword tables. GetNextToken drives the work: InternalGetNext skips blanks and
 * comments, measures one lexem and matches symbols, then GetNextToken copies the text and looks
 * identifiers up as keywords. Scanning reads through CharAt, which fetches the next stream block
 * when needed; earlier blocks stay stored until a later scan starts beyond them. Positions count
 * from 1 within the retained text, and Offset holds the number of characters dropped before it.
 * The ToLexem searches are loops over GetNextToken.
 */
#include "dac/core/CRParser.h"

#include <algorithm>

#include "dac/core/CRFunctions.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Exception;

namespace {

// Folds ASCII letters only; any other character is compared as it stands.
Char foldUpper(Char c) { return (c >= u'a' && c <= u'z') ? static_cast<Char>(c - 32) : c; }

bool inRange(Char c, unsigned low, unsigned high) { return c >= low && c <= high; }

// Counted in bytes, so a full two-byte Unicode block holds 32768 characters.
constexpr Integer kBlockBytes = 65536;
constexpr Integer kMaxTextLength = 0x7FFFFFFF;

}  // namespace

// ---- TLexemList ----

TLexemList::~TLexemList() { delete FIndexes.load(); }

// Frees the index, so a vector obtained from GetIndex must not be held across a change to the
// table.
void TLexemList::Changed() {
  TIntValueStringList::Changed();
  std::lock_guard<std::mutex> guard(FLock);
  delete FIndexes.exchange(nullptr);
}

// Double-checked: the first load avoids the lock once the index exists, and the second, under the
// lock, catches an index another thread built meanwhile. The acquire loads pair with the release
// store, so a reader that sees the pointer also sees the filled vectors.
const TLexemList::LengthIndex* TLexemList::index() {
  if (const LengthIndex* built = FIndexes.load(std::memory_order_acquire)) return built;
  std::lock_guard<std::mutex> guard(FLock);
  if (const LengthIndex* built = FIndexes.load(std::memory_order_acquire)) return built;
  auto fresh = std::make_unique<LengthIndex>();
  // Slot 0 exists from the start, so an empty table gets maxLength 0 rather than -1.
  fresh->entries.resize(1);
  for (Integer i = 0; i < Count(); ++i) {
    const auto n = static_cast<std::size_t>(GetKey(i).size());
    if (n == 0) continue;
    if (fresh->entries.size() < n + 1) fresh->entries.resize(n + 1);
    if (!fresh->entries[n]) fresh->entries[n] = std::make_unique<std::vector<Integer>>();
    // Indexes go in by table order, so in a sorted table the keys of one length are sorted too.
    // The halving in FindLexem depends on that.
    fresh->entries[n]->push_back(i);
  }
  fresh->maxLength = static_cast<Integer>(fresh->entries.size()) - 1;
  LengthIndex* published = fresh.release();
  FIndexes.store(published, std::memory_order_release);
  return published;
}

const std::vector<Integer>* TLexemList::GetIndex(Integer Len) {
  const LengthIndex* built = index();
  if (Len < 0 || static_cast<std::size_t>(Len) >= built->entries.size()) return nullptr;
  // The slot is null for a length that no key has, even when longer keys exist.
  return built->entries[static_cast<std::size_t>(Len)].get();
}

Integer TLexemList::MaxLength() { return index()->maxLength; }

// ---- TClauseList ----

Integer TClauseList::Add(Integer Code) {
  FItems.push_back(Code);
  return Count() - 1;
}

Integer TClauseList::IndexOf(Integer Code) const {
  const auto it = std::find(FItems.begin(), FItems.end(), Code);
  return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

// ---- The shared tables ----

namespace {

struct Tables {
  TLexemList commonSymbols, commonKeywords, sqlSymbols, sqlKeywords;
  // Position in this list gives the clause order, not the size of the code: WHERE (155) comes
  // first and ORDER (135) last.
  TClauseList sqlClauses{155, 118, 119, 152, 122, 129, 135};

  Tables() {
    const char16_t symbols[] = u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`";
    // The code is the 1-based place in the string, so "(" is 8 and ")" is 9. The SQL table below
    // repeats these codes for the symbols it has, which lets the ToLexem loops count brackets with
    // either table.
    for (Integer code = 1; code <= 28; ++code) commonSymbols.Add(String(1, symbols[code - 1]), code);
    commonSymbols.Sort();
    commonKeywords.Add(u"AND", 29);
    commonKeywords.Add(u"NOT", 30);
    commonKeywords.Add(u"OR", 31);
    commonKeywords.Sort();
    const std::pair<Char, Integer> sqlSymbolCodes[] = {{u'*', 10}, {u',', 12}, {u'.', 14}, {u'/', 15},
                                                       {u':', 16}, {u';', 17}, {u'=', 19}, {u'(', 8},
                                                       {u')', 9},  {u'@', 22}, {u'?', 21}};
    for (const auto& [c, code] : sqlSymbolCodes) sqlSymbols.Add(String(1, c), code);
    sqlSymbols.Sort();
    const std::pair<const char16_t*, Integer> keywords[] = {
        {u"ALL", 100},       {u"AND", 101},      {u"AS", 102},        {u"BEGIN", 103},    {u"BY", 104},
        {u"CASE", 105},      {u"COMMIT", 106},   {u"DELETE", 108},    {u"DESC", 109},     {u"DISTINCT", 110},
        {u"ELSE", 111},      {u"END", 112},      {u"EXECUTE", 113},   {u"FETCH", 114},    {u"FOR", 115},
        {u"FROM", 116},      {u"FULL", 117},     {u"GROUP", 118},     {u"HAVING", 119},   {u"INNER", 120},
        {u"INSERT", 121},    {u"INTO", 123},     {u"IS", 124},        {u"JOIN", 125},     {u"LEFT", 126},
        {u"LIMIT", 127},     {u"LOCK", 128},     {u"MINUS", 129},     {u"NOT", 130},      {u"OFFSET", 131},
        {u"ON", 132},        {u"OR", 134},       {u"ORDER", 135},     {u"OUTER", 137},    {u"RELEASE", 142},
        {u"RETURNING", 143}, {u"RIGHT", 144},    {u"ROLLBACK", 145},  {u"SAVEPOINT", 146}, {u"SELECT", 147},
        {u"SET", 148},       {u"THEN", 149},     {u"TO", 150},        {u"TRANSACTION", 151}, {u"UNION", 152},
        {u"UPDATE", 153},    {u"WHEN", 154},     {u"WHERE", 155},     {u"WITH", 156},     {u"VALUES", 157},
    };
    for (const auto& [key, code] : keywords) sqlKeywords.Add(key, code);
    // Keys were appended in the order written; FindLexem needs them sorted before the first
    // lookup.
    sqlKeywords.Sort();
  }
};

Tables& tables() {
  // Built on the first call, and the language guarantees a single construction even when threads
  // race for it.
  static Tables instance;
  return instance;
}

}  // namespace

TLexemList* CommonSymbolLexems() { return &tables().commonSymbols; }
TLexemList* CommonKeywordLexems() { return &tables().commonKeywords; }
TLexemList* SQLSymbolLexems() { return &tables().sqlSymbols; }
TLexemList* SQLKeywordLexems() { return &tables().sqlKeywords; }
const TClauseList* SQLClauseLexems() { return &tables().sqlClauses; }

// ---- TParser ----

TParser::TParser(const String& Text) : FCurrentBlock(Text) {
  TextLength = static_cast<Integer>(Text.size());
  // A text in memory is treated as one block covering everything, so CharAt has no need to read
  // further.
  FBlockSize = TextLength;
  TParser::InitParser();
}

TParser::TParser(rtl::TStream* Stream, Encoding* AEncoding) : TParser(Stream, -1, AEncoding) {}

TParser::TParser(rtl::TStream* Stream, Int64 ASize, Encoding* AEncoding)
    : FEncoding(AEncoding != nullptr ? AEncoding : Encoding::ANSI()), FStream(Stream) {
  // The start and size must be known before InitParser, because its ToBegin seeks back to the
  // start and derives StreamLength from the size.
  FStartStreamPosition = Stream->Position();
  FStreamSize = ASize == -1 ? Stream->Size() - FStartStreamPosition : ASize;
  FTmpBuffer.resize(kBlockBytes);
  TParser::InitParser();
}

TParser::~TParser() = default;

// TextLength is the last valid position counted from the retained text, not from the start of the
// stream. With StreamLength 200000 and Offset 65536 it is 134464. The cap keeps positions within
// Integer.
void TParser::setTextLength() {
  const Int64 available = StreamLength - Offset;
  TextLength = available > kMaxTextLength ? kMaxTextLength : static_cast<Integer>(available);
}

// Puts tables, delimiters and several options back to their defaults and rewinds, so values set
// earlier for those are lost when it runs again.
void TParser::InitParser() {
  FSymbolLexems = CommonSymbolLexems();
  FKeywordLexems = CommonKeywordLexems();
  FCommentBegin = u"/*";
  FCommentEnd = u"*/";
  FDecSeparator = rtl::FormatSettings().DecimalSeparator;
  FOmitBlank = true;
  FUppered = true;
  FQuotedString = false;
  ToBegin();
}

bool TParser::IsSymbol(Char c) const {
  // The underscore (95) is left out because IsAlpha claims it as a letter.
  return inRange(c, 33, 47) || inRange(c, 58, 64) || inRange(c, 91, 94) || c == 96 || inRange(c, 123, 127);
}

bool TParser::IsAlpha(Char c) const {
  // Everything above 127 counts as a letter, so both halves of a surrogate pair stay inside one
  // identifier.
  return inRange(c, u'A', u'Z') || inRange(c, u'a', u'z') || c == u'_' || c > 127;
}

bool TParser::IsNumber(Char c) const { return inRange(c, u'0', u'9'); }

bool TParser::IsStringQuote(Char c) const { return c == u'\'' || c == u'"'; }

// Call it with Pos already past the break: Pos becomes the start of the new line, where CurrCol is
// 0.
void TParser::countLineBreak() {
  ++FCurrLine;
  FCurrBegLine = Pos;
}

// Stops on the character without consuming it, or at TextLength + 1 when it does not occur. A CR
// LF pair counts as one line break.
void TParser::SkipToChar(Char c) {
  while (Pos <= TextLength) {
    const Char ch = CharAt(Pos);
    if (ch == c) return;
    ++Pos;
    if (ch == u'\r') {
      if (CharAt(Pos) == u'\n' && Pos <= TextLength) ++Pos;
      countLineBreak();
    } else if (ch == u'\n') {
      countLineBreak();
    }
  }
}

// The short loop for text in memory moves Pos alone; line breaks are counted only on the
// SkipToChar path.
void TParser::SkipToQuote(Char c) {
  if (FAdvancedStringParsing || FStream != nullptr) {
    SkipToChar(c);
    return;
  }
  while (Pos <= TextLength && CharAt(Pos) != c) ++Pos;
}

bool TParser::IsIdentQuote(Char) const { return false; }

bool TParser::IsInlineComment(Char c, Integer position) {
  return c == u'/' && position < TextLength && CharAt(position + 1) == u'/';
}

void TParser::ToBegin() {
  Pos = 1;
  OldPos = 1;
  OldOldPos = 1;
  FCurrLine = 0;
  FPrevLine = 0;
  FCurrBegLine = 1;
  FPrevBegLine = 1;
  FBlockOffset = 1;
  Offset = 0;
  FToken = LexBlank;
  FLexem.clear();
  FLexemPos = -1;
  FLexemLength = 0;
  if (FStream != nullptr) {
    // The first read fills the block.
    FStream->SetPosition(FStartStreamPosition);
    FStoredBlocks.clear();
    FCurrentBlock.clear();
    FBlockSize = 0;
    // For encodings other than Unicode this is the byte count, an upper bound that readBlock
    // lowers as blocks decode to fewer characters.
    StreamLength = FEncoding == Encoding::Unicode() ? FStreamSize / 2 : FStreamSize;
    setTextLength();
  }
}

void TParser::SetText(const String& Text) {
  // Must be cleared before ToBegin, which would otherwise rewind the stream and empty the block
  // just assigned.
  FStream = nullptr;
  FStoredBlocks.clear();
  FCurrentBlock = Text;
  TextLength = static_cast<Integer>(Text.size());
  FBlockSize = TextLength;
  ToBegin();
}

// May read a block as a side effect, which moves FBlockOffset and can lower TextLength. Loops
// therefore test Pos against TextLength again on each round.
Char TParser::CharAt(Integer position) {
  if (position < 1 || position > TextLength) return 0;
  const Integer relative = position - FBlockOffset;
  if (relative < 0 || relative >= FBlockSize) return charAtOutsideBlock(position);
  return FCurrentBlock[static_cast<std::size_t>(relative)];
}

Char TParser::charAtOutsideBlock(Integer position) {
  if (FStream == nullptr) return 0;
  if (position >= FBlockOffset + FBlockSize) {
    // One call reads one block, so a position beyond that next block yields 0; scanning moves
    // forward in small steps. With FBlockOffset 1 and FBlockSize 65536, position 65537 triggers
    // the read and becomes index 0 of the new block.
    readBlock();
    const Integer relative = position - FBlockOffset;
    // TextLength is checked again because decoding the block may have shortened it below the
    // position.
    if (position > TextLength || relative < 0 || relative >= FBlockSize) return 0;
    return FCurrentBlock[static_cast<std::size_t>(relative)];
  }
  // Before the current block: served from the stored blocks, newest last.
  Integer start = FBlockOffset;
  // The stored blocks lie directly before the current one, so subtracting their sizes gives the
  // position of the oldest. Two blocks of 65536 before FBlockOffset 131073 start at 1.
  for (const auto& block : FStoredBlocks) start -= static_cast<Integer>(block.size());
  for (const auto& block : FStoredBlocks) {
    const Integer relative = position - start;
    if (relative >= 0 && relative < static_cast<Integer>(block.size())) return block[static_cast<std::size_t>(relative)];
    start += static_cast<Integer>(block.size());
  }
  VELMORA_ASSERT(false, u"CRParser: position outside the stored blocks");
  return 0;
}

void TParser::readBlock() {
  if (!FCurrentBlock.empty()) {
    FStoredBlocks.push_back(std::move(FCurrentBlock));
    // Uses the size of the outgoing block, so it has to run before FBlockSize is reset.
    FBlockOffset += FBlockSize;
  }
  FCurrentBlock.clear();
  FBlockSize = 0;
  // Progress is taken from the stream's own position, so nothing else may move the stream while
  // the parser is reading it.
  const Int64 consumed = FStream->Position() - FStartStreamPosition;
  const Int64 left = FStreamSize - consumed;
  const auto wanted = static_cast<Integer>(left < kBlockBytes ? left : kBlockBytes);
  if (wanted <= 0) return;
  Integer got = FStream->Read(FTmpBuffer.data(), wanted);
  if (FEncoding == Encoding::Unicode()) {
    FCurrentBlock.resize(static_cast<std::size_t>(got / 2));
    for (std::size_t i = 0; i < FCurrentBlock.size(); ++i) {
      // Low byte first: the bytes 34 12 (hex) become the character 1234 (hex).
      FCurrentBlock[i] = static_cast<Char>(FTmpBuffer[2 * i] | (FTmpBuffer[2 * i + 1] << 8));
    }
  } else {
    // A character cut by the block end is given back to the stream and read whole with the
    // next block; at the end of the data there is no next block, so it stays.
    const bool utf8 = FEncoding == Encoding::UTF8() || (FEncoding == Encoding::ANSI() && rtl::GetACP() == rtl::CP_UTF8);
    if (utf8 && got < left) {
      const Integer tail = Utf8IncompleteTailLength(FTmpBuffer.data(), got);
      // The tail is returned only if something remains to decode; otherwise the block would be
      // empty and the same bytes would come up again. With 65536 bytes read and a tail of 2, 65534
      // are decoded.
      if (tail > 0 && tail < got) {
        FStream->Seek(Int64{-tail}, rtl::TSeekOrigin::soCurrent);
        got -= tail;
      }
    }
    FCurrentBlock = FEncoding->GetString(FTmpBuffer, 0, got);
    if (static_cast<Integer>(FCurrentBlock.size()) < got) {
      // Swaps the byte estimate for the real count: 65536 bytes that decode to 65000 characters
      // take 536 off. Bytes given back are not in got and stay counted for the next block.
      StreamLength -= got - static_cast<Integer>(FCurrentBlock.size());
      setTextLength();
    }
  }
  FBlockSize = static_cast<Integer>(FCurrentBlock.size());
}

// Frees the blocks that end before OldPos and shifts the positions down by the same amount that
// Offset goes up, so absolute positions stay equal. Dropping 65536 characters turns OldPos 65600
// with Offset 0 into 64 with Offset 65536. OldOldPos is already absolute, and FLexemPos is reset
// by the caller right afterwards.
void TParser::dropStoredBlocks() {
  Integer start = FBlockOffset;
  for (const auto& block : FStoredBlocks) start -= static_cast<Integer>(block.size());
  Integer dropped = 0;
  while (!FStoredBlocks.empty() && start + static_cast<Integer>(FStoredBlocks.front().size()) <= OldPos) {
    const auto length = static_cast<Integer>(FStoredBlocks.front().size());
    start += length;
    dropped += length;
    FStoredBlocks.pop_front();
  }
  if (dropped == 0) return;
  Pos -= dropped;
  OldPos -= dropped;
  // The line starts can become zero or negative when the line began in a dropped block; the
  // columns stay right because they are differences.
  FCurrBegLine -= dropped;
  FPrevBegLine -= dropped;
  FBlockOffset -= dropped;
  Offset += dropped;
  setTextLength();
}

String TParser::lexemText(Integer position, Integer length) {
  if (length <= 0) return String();
  if (position >= FBlockOffset) {
    VELMORA_ASSERT(position + length <= FBlockOffset + FBlockSize, u"CRParser: lexem outside the text");
    return FCurrentBlock.substr(static_cast<std::size_t>(position - FBlockOffset), static_cast<std::size_t>(length));
  }
  // A lexem that starts in an earlier block.
  WideStringBuilder text(length);
  for (Integer i = 0; i < length; ++i) text.Append(CharAt(position + i));
  return text.ToString();
}

void TParser::unknownSymbol(Char c) {
  static const char16_t hex[] = u"0123456789ABCDEF";
  String code;
  // Gives four hex digits, highest first, so character 1 is shown as 0001.
  for (int shift = 12; shift >= 0; shift -= 4) code.push_back(hex[(c >> shift) & 0xF]);
  throw Exception(u"Parser: The unknown symbol $" + code + u"  '" + String(1, c) + u"'");
}

// Records the run as the current lexem, so InternalGetNext can return LexBlank directly when
// blanks are wanted. Returns false when Pos did not move.
bool TParser::skipBlanks() {
  const Integer start = Pos;
  while (Pos <= TextLength) {
    const Char c = CharAt(Pos);
    if (c == u' ' || c == u'\t') {
      ++Pos;
    } else if (c == u'\n') {
      ++Pos;
      countLineBreak();
    } else if (c == u'\r') {
      ++Pos;
      if (Pos <= TextLength && CharAt(Pos) == u'\n') ++Pos;
      countLineBreak();
    } else {
      break;
    }
  }
  if (Pos == start) return false;
  FLexemPos = start;
  FLexemLength = Pos - start;
  return true;
}

// Returns false with Pos unmoved when no comment starts here. A block comment without its end runs
// to the end of the text and still counts as one.
bool TParser::scanComment() {
  const Integer start = Pos;
  const Char c = CharAt(Pos);
  if (!FOmitInlineComment && IsInlineComment(c, Pos)) {
    while (Pos <= TextLength) {
      const Char ch = CharAt(Pos);
      // The line break is left for skipBlanks, which counts it.
      if (ch == u'\r' || ch == u'\n') break;
      ++Pos;
    }
  } else {
    const auto beginLength = static_cast<Integer>(FCommentBegin.size());
    // An empty FCommentBegin turns block comments off.
    if (beginLength == 0 || Pos + beginLength - 1 > TextLength) return false;
    for (Integer i = 0; i < beginLength; ++i) {
      if (CharAt(Pos + i) != FCommentBegin[static_cast<std::size_t>(i)]) return false;
    }
    // The search for the end starts inside the opening delimiter, so "/*/" is complete.
    ++Pos;
    const auto endLength = static_cast<Integer>(FCommentEnd.size());
    for (;;) {
      if (Pos > TextLength) break;
      bool atEnd = endLength > 0 && Pos + endLength - 1 <= TextLength;
      for (Integer i = 0; atEnd && i < endLength; ++i) atEnd = CharAt(Pos + i) == FCommentEnd[static_cast<std::size_t>(i)];
      if (atEnd) {
        Pos += endLength;
        break;
      }
      const Char ch = CharAt(Pos);
      ++Pos;
      if (ch == u'\r') {
        if (Pos <= TextLength && CharAt(Pos) == u'\n') ++Pos;
        countLineBreak();
      } else if (ch == u'\n') {
        countLineBreak();
      }
    }
  }
  FLexemPos = start;
  FLexemLength = Pos - start;
  return true;
}

// Returns the table index, or -1. Only keys of the same length are searched, by halving, with the
// text folded to match upper-case keys. For "from" in the SQL keywords there are 12 keys of length
// 4: the search probes INTO, then ELSE, then FROM.
Integer TParser::FindLexem(Integer position, Integer length, TLexemList* table) {
  const std::vector<Integer>* entry = table->GetIndex(length);
  if (entry == nullptr) return -1;
  Char candidate[64];
  String longCandidate;
  Char* text = candidate;
  if (length > 64) {
    longCandidate.resize(static_cast<std::size_t>(length));
    text = longCandidate.data();
  }
  for (Integer i = 0; i < length; ++i) text[i] = foldUpper(CharAt(position + i));
  Integer low = 0;
  Integer high = static_cast<Integer>(entry->size()) - 1;
  while (low <= high) {
    const Integer middle = (low + high) / 2;
    const Integer tableIndex = (*entry)[static_cast<std::size_t>(middle)];
    const String& key = table->GetKey(tableIndex);
    int c = 0;
    // Negative when the key sorts before the text, which sends the search to the upper half.
    for (Integer i = 0; i < length && c == 0; ++i) c = int(key[static_cast<std::size_t>(i)]) - int(text[i]);
    if (c == 0) return tableIndex;
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

// Compares the lexem just scanned with the upper-cased text that ToLexem is looking for. A string
// lexem leaves the flag unchanged.
void TParser::checkDesired(Integer code, Integer symbolIndex) {
  const auto n = static_cast<Integer>(FDesiredLexem.size());
  switch (code) {
    case LexIdentifier: {
      if (FLexemLength != n) return;
      for (Integer i = 0; i < n; ++i) {
        if (foldUpper(CharAt(FLexemPos + i)) != FDesiredLexem[static_cast<std::size_t>(i)]) return;
      }
      FDesiredLexemFound = true;
      return;
    }
    case LexNumber: {
      Integer digits = 0;
      while (digits < FLexemLength && IsNumber(CharAt(FLexemPos + digits))) ++digits;
      // Only the digits before a decimal separator are compared, so "12" is found at 12.5.
      if (digits != n) return;
      for (Integer i = 0; i < n; ++i) {
        if (CharAt(FLexemPos + i) != FDesiredLexem[static_cast<std::size_t>(i)]) return;
      }
      FDesiredLexemFound = true;
      return;
    }
    case LexSymbol:
      FDesiredLexemFound = n == 1 && FLexemLength == 1 && CharAt(FLexemPos) == FDesiredLexem[0];
      return;
    default:
      if (code > 0 && symbolIndex >= 0) FDesiredLexemFound = FSymbolLexems->GetKey(symbolIndex) == FDesiredLexem;
      return;
  }
}

Integer TParser::InternalGetNext() {
  // Taken before OldPos moves and before blocks are dropped, while OldPos and Offset still belong
  // together.
  OldOldPos = OldPos + Offset;
  OldPos = Pos;
  FPrevLine = FCurrLine;
  FPrevBegLine = FCurrBegLine;
  // OldPos must already be the new scan start, since it decides which blocks are kept. Back can
  // return there because that text is retained.
  if (!FStoredBlocks.empty()) dropStoredBlocks();
  FLexemPos = -1;
  FLexemLength = 0;

  // Blanks and comments can alternate, so the loop goes on until neither is found, or one is found
  // that the options say to report.
  for (;;) {
    if (Pos > TextLength) break;
    if (skipBlanks() && !FOmitBlank) return LexBlank;
    if (Pos > TextLength) break;
    if (!scanComment()) break;
    if (!FOmitComment) return LexComment;
  }
  if (Pos > TextLength) {
    // Skipped blanks or comments are no part of the end.
    FLexemPos = -1;
    FLexemLength = 0;
    return LexEnd;
  }

  FLexemPos = Pos;
  FLexemLength = 0;
  const Char c = CharAt(Pos);
  Integer result;
  Integer symbolIndex = -1;
  if (IsAlpha(c)) {
    ++Pos;
    while (Pos <= TextLength) {
      const Char ch = CharAt(Pos);
      if (!(IsAlpha(ch) || IsNumber(ch) || ch == u'$')) break;
      ++Pos;
    }
    result = LexIdentifier;
  } else if (IsNumber(c)) {
    ++Pos;
    while (Pos <= TextLength && IsNumber(CharAt(Pos))) ++Pos;
    // The separator belongs to the number only when a digit follows: 1.5 is one lexem, while in
    // "1." the point is left for the next scan. Exponents are not read, so 1e5 gives the number 1
    // and the identifier e5.
    if (Pos < TextLength && CharAt(Pos) == FDecSeparator && inRange(CharAt(Pos + 1), u'0', u'9')) {
      Pos += 2;
      while (Pos <= TextLength && IsNumber(CharAt(Pos))) ++Pos;
    }
    result = LexNumber;
  } else if (!IsSymbol(c)) {
    unknownSymbol(c);
  } else if (IsStringQuote(c)) {
    ++Pos;
    const Integer inner = Pos;
    SkipToQuote(c);
    const Integer innerEnd = Pos;
    if (Pos <= TextLength) ++Pos;  // the closing quote
    // For 'ab' starting at position 5 the lexem is position 6, length 2, or with FQuotedString
    // position 5, length 4. A doubled quote is not joined: 'a''b' comes out as two string lexems.
    if (FQuotedString) {
      FLexemLength = Pos - FLexemPos;
    } else {
      FLexemPos = inner;
      FLexemLength = innerEnd - inner;
    }
    result = LexString;
  } else if (IsIdentQuote(c)) {
    ++Pos;
    SkipToQuote(c);
    // The quotes remain part of the identifier, so a quoted keyword does not match the keyword
    // table.
    if (Pos <= TextLength) ++Pos;
    result = LexIdentifier;
  } else {
    const Integer maxLength = FSymbolLexems->MaxLength();
    Integer length = 0;
    Integer matchLength = 0;
    // Tries growing lengths and remembers the longest match, so a table with both "<" and "<="
    // would take "<=" whole. When nothing matches, a single character is returned as LexSymbol.
    do {
      ++length;
      const Integer found = FindLexem(FLexemPos, length, FSymbolLexems);
      if (found >= 0) {
        symbolIndex = found;
        matchLength = length;
      }
    } while (length < maxLength && FLexemPos + length <= TextLength && IsSymbol(CharAt(FLexemPos + length)));
    if (symbolIndex >= 0) {
      result = FSymbolLexems->GetValue(symbolIndex);
      VELMORA_ASSERT(result >= 1, u"CRParser: symbol table value below 1");
      Pos = FLexemPos + matchLength;
    } else {
      result = LexSymbol;
      Pos = FLexemPos + 1;
    }
  }
  // Must come before checkDesired, which reads FLexemLength. Table symbols keep length 0 and take
  // their text from the key instead.
  if (result == LexIdentifier || result == LexNumber || result == LexSymbol) FLexemLength = Pos - FLexemPos;
  if (!FDesiredLexem.empty()) checkDesired(result, symbolIndex);
  if (result > 0) FLexem = FSymbolLexems->GetKey(symbolIndex);
  return result;
}

Integer TParser::GetNextToken() {
  const Integer result = InternalGetNext();
  FToken = result;
  if (result < 1) {
    VELMORA_ASSERT(FLexemLength == 0 || FLexemPos > 0, u"CRParser: lexem without a position");
    FLexem = lexemText(FLexemPos, FLexemLength);
    // A keyword replaces the identifier kind with its table code: with the SQL table, "select"
    // gives 147 and, when FUppered is set, the text SELECT.
    if (result == LexIdentifier && !FOmitKeywords) {
      const Integer index = FindLexem(FLexemPos, FLexemLength, FKeywordLexems);
      if (index >= 0) {
        FToken = FKeywordLexems->GetValue(index);
        if (FUppered) FLexem = rtl::UpperCase(FLexem);
      }
    }
  }
  return FToken;
}

Integer TParser::GetNext(String& Lexem) {
  const Integer result = GetNextToken();
  Lexem = FLexem;
  return result;
}

Integer TParser::ToLexem(Integer Code, bool SkipSubQueries) {
  Integer depth = 0;
  for (;;) {
    const Integer code = GetNextToken();
    if (code == LexEnd) return 0;
    if (SkipSubQueries) {
      // The depth changes before the comparison, so a ")" that brings it back to 0 can itself be
      // the lexem found.
      if (code == 8) ++depth;
      if (code == 9) --depth;
    }
    if (code == Code && depth == 0) return code;
  }
}

Integer TParser::ToLexem(const std::vector<Integer>& Codes, bool IsNestedQuery) {
  Integer depth = 0;
  for (;;) {
    const Integer code = GetNextToken();
    if (code == LexEnd) return 0;
    if (code == 8) ++depth;
    if (code == 9) {
      --depth;
      // The depth starts at 0 inside the nested query, so -1 means the bracket around it has
      // closed.
      if (IsNestedQuery && depth < 0) return 9;
    }
    if (depth == 0 && std::find(Codes.begin(), Codes.end(), code) != Codes.end()) return code;
  }
}

// Matching happens in checkDesired during the scan, and the parser is left just after the lexem
// found. An empty Lexem reads to the end and returns false, because no comparison is made.
bool TParser::ToLexem(const String& Lexem) {
  FDesiredLexem = rtl::UpperCase(Lexem);
  FDesiredLexemFound = false;
  const bool omitKeywords = FOmitKeywords;
  FOmitKeywords = true;
  bool found = false;
  try {
    while (!found) {
      if (GetNextToken() == LexEnd) break;
      found = FDesiredLexemFound;
    }
  } catch (...) {
    // Scanning can raise on an unknown symbol; the keyword option and the search state are
    // restored on that path too.
    FOmitKeywords = omitKeywords;
    FDesiredLexem.clear();
    FDesiredLexemFound = false;
    throw;
  }
  FOmitKeywords = omitKeywords;
  FDesiredLexem.clear();
  FDesiredLexemFound = false;
  return found;
}

String TParser::GetSymbolByCode(Integer Code) const {
  for (Integer i = 0; i < FSymbolLexems->Count(); ++i) {
    if (FSymbolLexems->GetValue(i) == Code) return FSymbolLexems->GetKey(i);
  }
  return String();
}

// Goes back one scan only: OldPos is not changed, so a second call has no further effect. FToken
// and FLexem keep the values of the lexem that was undone.
void TParser::Back() {
  Pos = OldPos;
  FCurrLine = FPrevLine;
  FCurrBegLine = FPrevBegLine;
}

}  // namespace velmora::dac
