/*
 * Reads a source text one token at a time, on request. SetText must come first: it stores the
 * text, puts position_ at 1 and records the line ends in yList_, from which GetXYPosition and
 * GetPlainPosition convert between positions and lines. A reader tests the characters at position_
 * and moves past them only on a match, so a caller can try one kind of token after another.
 * GetWord, GetNumber and GetString first run SkipSpaces when skipSpace_ is on, and lastPosition_
 * then marks where the token starts.
 */
#include "script/fsParser.h"

#include <algorithm>

#include "platform/rtl/Strings.h"

namespace velmora::script {

using namespace velmora::rtl;

namespace {

bool isDigit(Char c) { return c >= u'0' && c <= u'9'; }

bool isHexDigit(Char c) {
  return isDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Expects a character that isHexDigit accepts, since anything else falls into the lower-case
// branch; "c" gives 99 - 97 + 10 = 12.
int hexValue(Char c) {
  if (isDigit(c)) return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return c - u'a' + 10;
}

// The printable ASCII characters other than the blank, digits and letters. The underscore is among
// them, although the default identifier set holds it too.
bool isPunctuation(Char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

bool isLineEnd(Char c) { return c == 10 || c == 13; }

// Tab is allowed inside strings; the other control characters end them.
bool isStringStopper(Char c) { return c <= 8 || (c >= 10 && c <= 31); }

// Values beyond 16 bits keep their low unit, as a character of the text can hold no more.
Char charOfCode(std::uint32_t code) { return static_cast<Char>(code & 0xFFFF); }

// At the limit a hexadecimal digit still fits: 0x0FFFFFFF * 16 + 15 is 0xFFFFFFFF. Above it
// further digits are dropped.
std::uint32_t addDigit(std::uint32_t value, int base, int digit) {
  if (value > 0x0FFFFFFF) return value;  // keeps a long run of digits from overflowing
  return value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
}

// "{,}" splits into "{" and "}". Without a comma the whole value is the opener and the closer
// stays empty, which SkipSpaces takes as a comment running to the end; text after a second comma
// is ignored.
void splitPair(const String& value, String& opener, String& closer) {
  std::size_t comma = value.find(u',');
  if (comma == String::npos) {
    opener = value;
    closer.clear();
  } else {
    opener = value.substr(0, comma);
    std::size_t next = value.find(u',', comma + 1);
    closer = value.substr(comma + 1, next == String::npos ? String::npos : next - comma - 1);
  }
}

}  // namespace

TfsParser::TfsParser() { Clear(); }

// Resets the language settings only: the text, the position and the line table stay as they are.
void TfsParser::Clear() {
  keywords_.clear();
  specStrChar_ = false;
  commentLine1_ = u"//";
  SetCommentBlock1(u"{,}");
  SetCommentBlock2(u"(*,*)");
  hexSequence_ = u"$";
  ConstructCharset(u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
  skipChar_.clear();
  skipEOL_ = true;
  stringQuotes_ = u"'";
  skipSpace_ = true;
  useY_ = true;
}

void TfsParser::SetCommentBlock1(const String& value) {
  commentBlock1_ = value;
  splitPair(value, commentBlock11_, commentBlock12_);
}

void TfsParser::SetCommentBlock2(const String& value) {
  commentBlock2_ = value;
  splitPair(value, commentBlock21_, commentBlock22_);
}

void TfsParser::AddKeyword(const String& word) {
  // The list must stay in CompareText order, because IsKeyWord searches it by halves with the same
  // comparison. Of "Begin" and "BEGIN" only the first one added is kept.
  auto it = std::lower_bound(keywords_.begin(), keywords_.end(), word,
                             [](const String& a, const String& b) { return CompareText(a, b) < 0; });
  if (it != keywords_.end() && CompareText(*it, word) == 0) return;
  keywords_.insert(it, word);
}

void TfsParser::SetText(const String& value) {
  // The added blank lies at size_ + 1, outside the counted size, so looking one character past the
  // last still reads a real character.
  text_ = value + u" ";
  position_ = lastPosition_ = 1;
  size_ = static_cast<int>(value.size());
  // The line table is built only here, so UseY must be set before the text. Entry n holds the
  // position of the line feed before line n + 1, with 0 for the first line: "ab\ncd" gives 0 and
  // 3.
  if (useY_) {
    yList_.assign(1, 0);
    for (int i = 0; i < size_; ++i) {
      if (value[static_cast<std::size_t>(i)] == u'\n') yList_.push_back(i + 1);
    }
  }
}

void TfsParser::SetPosition(int value) { position_ = lastPosition_ = value; }

void TfsParser::ConstructCharset(const String& s) {
  identifierCharset_.reset();
  for (Char c : s) identifierCharset_.set(c & 0xFF);
}

Char TfsParser::at(int position) const {
  if (position < 1 || position > size_ + 1) return 0;
  return text_[static_cast<std::size_t>(position - 1)];
}

// With significant line ends neither CR nor LF is white space, so that a text with bare LF
// line ends reads like one with CR LF.
bool TfsParser::isWhiteSpace(Char c) const { return c <= 32 && (skipEOL_ || !isLineEnd(c)); }

// The order of the tests matters: the set has 256 bits and test() throws beyond them, so wide
// characters must be accepted before it is asked.
bool TfsParser::isIdentChar(Char c) const { return c >= 127 || identifierCharset_.test(c); }

bool TfsParser::startsWith(int position, const String& s) const {
  // An empty text never matches, so an unset comment opener or hexadecimal prefix is simply
  // inactive. In lineCommentAt this also keeps back() away from an empty opener.
  if (s.empty() || position < 1 || position - 1 + static_cast<int>(s.size()) > size_ + 1) return false;
  return text_.compare(static_cast<std::size_t>(position - 1), s.size(), s) == 0;
}

bool TfsParser::lineCommentAt(const String& opener) const {
  if (!startsWith(position_, opener)) return false;
  // A word-shaped opener such as "rem" opens a comment only as a whole word.
  if (isIdentChar(opener.back()) && isIdentChar(at(position_ + static_cast<int>(opener.size())))) return false;
  return true;
}

void TfsParser::SkipSpaces() {
  // Each continuation character owes one line end, taken once nothing else is left to skip.
  int pendingLineEnds = 0;
  // Starts over after each thing skipped, since blanks, comments and continuation characters may
  // follow one another in any order.
  for (;;) {
    while (position_ <= size_ && isWhiteSpace(at(position_))) ++position_;

    if (position_ <= size_ && !skipChar_.empty() && at(position_) == skipChar_[0]) {
      ++position_;
      ++pendingLineEnds;
      continue;
    }

    if (position_ < size_ && (lineCommentAt(commentLine1_) || lineCommentAt(commentLine2_))) {
      // After code with significant line ends, the comment leaves the line end for GetEOL.
      bool stopAtReturn = position_ > 1 && at(position_ - 1) != u'\n' && !skipEOL_;
      // A line feed always ends the comment, a carriage return only when the line end has to be
      // left in place; GetEOL then finds both characters of a CR LF.
      while (position_ <= size_ && at(position_) != u'\n' && !(stopAtReturn && at(position_) == u'\r')) {
        ++position_;
      }
      // A comment that has the line to itself goes with its line end.
      if (!stopAtReturn && position_ <= size_ && at(position_) == u'\n') ++position_;
      continue;
    }

    if (position_ <= size_) {
      const String* closer = nullptr;
      if (startsWith(position_, commentBlock11_)) {
        closer = &commentBlock12_;
      } else if (!commentBlock2_.empty() && startsWith(position_, commentBlock21_)) {
        closer = &commentBlock22_;
      }
      if (closer != nullptr) {
        if (closer->empty()) {
          position_ = size_ + 1;  // a comment without a closer runs to the end
        } else {
          position_ += static_cast<int>(closer->size());
          while (position_ <= size_ && !startsWith(position_, *closer)) ++position_;
          if (position_ <= size_) position_ += static_cast<int>(closer->size());
        }
        continue;
      }
    }

    // Reached only when no blank or comment is left, so a comment between the continuation
    // character and the line end is skipped first.
    if (pendingLineEnds > 0) {
      --pendingLineEnds;
      while (position_ <= size_ && isLineEnd(at(position_))) ++position_;
      continue;
    }
    break;
  }
  lastPosition_ = position_;
}

// A run of line ends counts as one. With skipEOL_ on, SkipSpaces has already consumed them as
// white space and the answer is false.
bool TfsParser::GetEOL() {
  SkipSpaces();
  if (position_ > size_ || !isLineEnd(at(position_))) return false;
  while (position_ <= size_ && isLineEnd(at(position_))) ++position_;
  return true;
}

bool TfsParser::IsKeyWord(const String& s) const {
  // Case-sensitive mode wants the exact spelling as it was added: with "begin" in the list,
  // "BEGIN" is then an ordinary identifier.
  if (caseSensitive_) return std::find(keywords_.begin(), keywords_.end(), s) != keywords_.end();
  return std::binary_search(keywords_.begin(), keywords_.end(), s,
                            [](const String& a, const String& b) { return CompareText(a, b) < 0; });
}

String TfsParser::GetWord() {
  if (skipSpace_) SkipSpaces();
  int start = position_;
  lastPosition_ = start;
  Char first = at(position_);
  // Digits belong to the default identifier set, so a leading one is refused separately; "a1" is a
  // word, "1a" is not.
  if (position_ > size_ || isDigit(first) || !isIdentChar(first)) return String();
  while (position_ <= size_ && isIdentChar(at(position_))) ++position_;
  return text_.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(position_ - start));
}

String TfsParser::GetIdent() {
  String word = GetWord();
  if (!word.empty() && IsKeyWord(word)) {
    // GetWord has already moved past the keyword; going back to its first character lets the
    // caller read it again as a keyword.
    position_ = lastPosition_;
    return String();
  }
  return word;
}

// Unlike the other readers it skips no white space, so a blank at the position gives an empty
// result.
String TfsParser::GetChar() {
  Char c = at(position_);
  if (position_ > size_ || !isPunctuation(c)) return String();
  ++position_;
  return String(1, c);
}

int TfsParser::scanDigits(int position, bool hexadecimal) const {
  int p = position;
  while (p <= size_ && (hexadecimal ? isHexDigit(at(p)) : isDigit(at(p)))) ++p;
  // Positions start at 1, so 0 is free to mean that no digit was found.
  return p > position ? p : 0;
}

int TfsParser::scanInteger(int position) const {
  if (startsWith(position, hexSequence_)) {
    return scanDigits(position + static_cast<int>(hexSequence_.size()), true);
  }
  return scanDigits(position, false);
}

// Accepts "12", "1.5" and "1.5e+3". In "1..5" no digit follows the first point, so only "1" is
// taken and the points remain for the next reader; in "2e" the exponent is left out in the same
// way.
String TfsParser::GetNumber() {
  if (skipSpace_) SkipSpaces();
  int start = position_;
  lastPosition_ = start;
  int end = scanInteger(start);
  if (end == 0) return String();

  // The float form: a fraction needs a digit after the point, an exponent needs its digits.
  int floatEnd = end;
  if (at(floatEnd) == u'.') {
    int fraction = scanDigits(floatEnd + 1, false);
    floatEnd = fraction;  // 0 when "." is followed by no digit: only the integer stands
  }
  if (floatEnd != 0) {
    if (at(floatEnd) == u'E' || at(floatEnd) == u'e') {
      int p = floatEnd + 1;
      if (at(p) == u'+' || at(p) == u'-') ++p;
      int exponent = scanDigits(p, false);
      if (exponent != 0) floatEnd = exponent;
    }
    end = floatEnd;
  }
  position_ = end;
  String result = text_.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(end - start));
  // Numbers leave here with "$" as their hexadecimal prefix whatever the language writes: with
  // "0x" set, "0x1F" becomes "$1F".
  if (hexSequence_ != u"$") result = StringReplace(result, hexSequence_, u"$", rfReplaceAll);
  return result;
}

// Joins adjacent quoted pieces and character codes into one value, so 'a'#13'b' is a single string
// of three characters.
String TfsParser::GetString() {
  if (skipSpace_) SkipSpaces();
  lastPosition_ = position_;
  String value;
  bool read = false;
  const Char quote = stringQuotes_.empty() ? Char(0) : stringQuotes_[0];
  for (;;) {
    Char c = at(position_);
    if (position_ > size_) break;
    if (quote != 0 && c == quote) {
      int p = position_ + 1;
      String piece;
      bool closed = false;
      for (;;) {
        Char ch = at(p);
        if (specStrChar_ && ch == u'\\') {
          if (p + 1 > size_ + 1) break;
          Char next = at(p + 1);
          p += 2;
          if (next == u'n' || next == u'N') {
            piece.push_back(u'\n');
          } else if (next == u'r' || next == u'R') {
            piece.push_back(u'\r');
          } else if (next == u'x' || next == u'X') {
            std::uint32_t code = 0;
            int digits = 0;
            while (isHexDigit(at(p))) {
              code = addDigit(code, 16, hexValue(at(p)));
              ++p;
              ++digits;
            }
            if (digits > 0) piece.push_back(charOfCode(code));
          } else {
            piece.push_back(next);
          }
        } else if (ch == quote) {
          // A doubled quote stands for one quote only while backslash escapes are off; with them
          // on, the first bare quote closes the piece.
          if (!specStrChar_ && at(p + 1) == quote) {
            piece.push_back(quote);
            p += 2;
          } else {
            ++p;
            closed = true;
            break;
          }
        } else if (isStringStopper(ch)) {
          break;
        } else {
          piece.push_back(ch);
          ++p;
        }
      }
      // position_ moves only after a complete piece, so an unclosed one is left unread and the
      // pieces before it still count.
      if (!closed) break;
      value += piece;
      position_ = p;
      read = true;
    } else if (c == u'#') {
      int p = position_ + 1;
      bool hexadecimal = startsWith(p, hexSequence_);
      if (hexadecimal) p += static_cast<int>(hexSequence_.size());
      int end = scanDigits(p, hexadecimal);
      if (end == 0) break;
      std::uint32_t code = 0;
      for (int i = p; i < end; ++i) code = addDigit(code, hexadecimal ? 16 : 10, hexValue(at(i)));
      value.push_back(charOfCode(code));
      position_ = end;
      read = true;
    } else {
      break;
    }
  }
  if (!read) return String();
  // The result is wrapped in single quotes whatever quote the language uses, and quotes inside the
  // value are not doubled again.
  return u"'" + value + u"'";
}

// Both bracket kinds share one depth count, which starts at 1 for the bracket already read, and
// brackets within quotes do not count. From x[1]> it returns x[1]; without a closing bracket it
// returns the rest of the text.
String TfsParser::GetFRString() {
  int start = position_;
  int depth = 1;
  bool inDouble = false;
  bool inSingle = false;
  while (position_ <= size_) {
    Char c = at(position_);
    if (!inDouble && !inSingle) {
      if (c == u'<' || c == u'[') ++depth;
      if (c == u'>' || c == u']') --depth;
    }
    if (!inSingle && c == u'"') inDouble = !inDouble;
    if (!inDouble && c == u'\'') inSingle = !inSingle;
    if (depth == 0) break;
    ++position_;
  }
  return text_.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(position_ - start));
}

String TfsParser::GetXYPosition() const {
  // A line feed belongs to the line it ends: only entries before the position count.
  auto it = std::lower_bound(yList_.begin(), yList_.end(), position_);
  auto line = static_cast<int>(it - yList_.begin());
  int column = line > 0 ? position_ - *(it - 1) : position_;
  return IntToStr(line) + u":" + IntToStr(column);
}

int TfsParser::GetPlainPosition(TfsPoint point) const {
  if (point.Y <= 0 || point.Y > static_cast<int>(yList_.size())) return -1;
  return point.X + yList_[static_cast<std::size_t>(point.Y - 1)];
}

}  // namespace velmora::script
