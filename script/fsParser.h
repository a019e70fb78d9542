#pragma once
// The script engine's character scanner. It holds one source text and a position and reads
// one token of the kind it is asked for; the grammar interpreter decides what comes next and
// backtracks by setting the position.

#include <bitset>
#include <string_view>
#include <vector>

#include "platform/rtl/Types.h"

namespace velmora::script {

using rtl::Char;
using rtl::String;

// Characters of identifiers, by their low byte.
using TfsIdentifierCharset = std::bitset<256>;

// Line and column of a position, both from 1.
struct TfsPoint {
  int X = 0;
  int Y = 0;
};

class TfsParser {
 public:
  TfsParser();

  // Restores the defaults and empties Keywords; CommentLine2 and CaseSensitive stay.
  void Clear();

  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value) { caseSensitive_ = value; }
  const String& CommentBlock1() const { return commentBlock1_; }
  void SetCommentBlock1(const String& value);
  const String& CommentBlock2() const { return commentBlock2_; }
  void SetCommentBlock2(const String& value);
  const String& CommentLine1() const { return commentLine1_; }
  void SetCommentLine1(const String& value) { commentLine1_ = value; }
  const String& CommentLine2() const { return commentLine2_; }
  void SetCommentLine2(const String& value) { commentLine2_ = value; }
  const String& HexSequence() const { return hexSequence_; }
  void SetHexSequence(const String& value) { hexSequence_ = value; }
  const TfsIdentifierCharset& IdentifierCharset() const { return identifierCharset_; }
  void SetIdentifierCharset(const TfsIdentifierCharset& value) { identifierCharset_ = value; }
  // Sorted, compared ignoring case; an equal word is not added twice.
  const std::vector<String>& Keywords() const { return keywords_; }
  void AddKeyword(const String& word);
  const String& SkiPChar() const { return skipChar_; }
  void SetSkiPChar(const String& value) { skipChar_ = value; }
  bool SkipEOL() const { return skipEOL_; }
  void SetSkipEOL(bool value) { skipEOL_ = value; }
  bool SkipSpace() const { return skipSpace_; }
  void SetSkipSpace(bool value) { skipSpace_ = value; }
  bool SpecStrChar() const { return specStrChar_; }
  void SetSpecStrChar(bool value) { specStrChar_ = value; }
  const String& StringQuotes() const { return stringQuotes_; }
  void SetStringQuotes(const String& value) { stringQuotes_ = value; }
  bool UseY() const { return useY_; }
  void SetUseY(bool value) { useY_ = value; }

  // The text as set, without the blank kept after it.
  String Text() const { return text_.substr(0, static_cast<std::size_t>(size_)); }
  // The same text without a copy, for excerpts taken once per expression.
  std::u16string_view TextView() const { return std::u16string_view(text_).substr(0, static_cast<std::size_t>(size_)); }
  void SetText(const String& value);
  int Position() const { return position_; }
  void SetPosition(int value);

  // The identifier set becomes exactly the low bytes of the characters of s.
  void ConstructCharset(const String& s);

  void SkipSpaces();
  bool GetEOL();
  bool IsKeyWord(const String& s) const;
  // Each reader returns an empty text when no token of its kind stands at the position,
  // which is then unchanged apart from skipped white space.
  String GetIdent();
  String GetWord();
  String GetChar();
  String GetString();
  String GetNumber();
  // The raw text of a report-data reference, read after its opening "<" up to the matching
  // closing bracket, on which the position is left.
  String GetFRString();

  // "line:column" of the current position.
  String GetXYPosition() const;
  // The position of a column (X) on a line (Y); -1 when there is no such line.
  int GetPlainPosition(TfsPoint point) const;

 private:
  // The character at a 1-based position; 0 outside the text and its trailing blank.
  Char at(int position) const;
  bool isWhiteSpace(Char c) const;
  bool isIdentChar(Char c) const;
  bool startsWith(int position, const String& s) const;
  // Position after an integer literal starting at position, or 0 when there is none.
  int scanInteger(int position) const;
  int scanDigits(int position, bool hexadecimal) const;
  bool lineCommentAt(const String& opener) const;

  bool caseSensitive_ = false;
  String commentBlock1_, commentBlock11_, commentBlock12_;
  String commentBlock2_, commentBlock21_, commentBlock22_;
  String commentLine1_;
  String commentLine2_;
  String hexSequence_;
  TfsIdentifierCharset identifierCharset_;
  std::vector<String> keywords_;
  int lastPosition_ = 1;
  int position_ = 1;
  int size_ = 0;
  String skipChar_;
  bool skipEOL_ = true;
  bool skipSpace_ = true;
  String stringQuotes_;
  String text_ = u" ";
  bool useY_ = true;
  std::vector<int> yList_{0};
  bool specStrChar_ = false;
};

}  // namespace velmora::script
