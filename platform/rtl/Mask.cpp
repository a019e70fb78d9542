/*
 * Splits the optional save and blank fields off the mask, then walks the rest once with a second
 * position in the value. Case switches change a mode, literals are copied out, and each input
 * position takes the next value character or the blank. For example, ">LL-00;0;*" with "ab1" gives
 * "AB-1*".
 */
#include "platform/rtl/Mask.h"

#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

// These only mark a position as input; the value's characters are not checked against the kind of
// position.
bool isInputChar(Char c) {
  switch (c) {
    case u'L': case u'l': case u'A': case u'a': case u'C': case u'c':
    case u'0': case u'9': case u'#': return true;
    default: return false;
  }
}

enum class CaseMode { AsTyped, Upper, Lower };

}  // namespace

String FormatMaskText(const String& editMask, const String& value) {
  // The mask proper ends at the last two ";" fields when they are there.
  String mask = editMask;
  bool saveLiterals = true;
  Char blank = u'_';
  std::size_t last = mask.rfind(u';');
  // With fewer than two ";" the whole text is the mask. A backslash before the first of the two
  // also keeps everything as mask.
  if (last != String::npos && last > 0) {
    std::size_t previous = mask.rfind(u';', last - 1);
    if (previous != String::npos && (previous == 0 || mask[previous - 1] != u'\\')) {
      String save = mask.substr(previous + 1, last - previous - 1);
      String blankField = mask.substr(last + 1);
      if (!blankField.empty()) blank = blankField[0];
      saveLiterals = save != u"0";
      mask = mask.substr(0, previous);
    }
  }

  String result;
  std::size_t at = 0;
  CaseMode mode = CaseMode::AsTyped;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    Char c = mask[i];
    // "<>" has to be tested before the single "<", which would otherwise switch to lower case and
    // leave ">" to switch to upper.
    if (c == u'<' && i + 1 < mask.size() && mask[i + 1] == u'>') {
      mode = CaseMode::AsTyped;
      ++i;
      continue;
    }
    if (c == u'>') { mode = CaseMode::Upper; continue; }
    if (c == u'<') { mode = CaseMode::Lower; continue; }
    if (c == u'!') continue;
    bool literal = !isInputChar(c);
    if (c == u'\\' && i + 1 < mask.size()) {
      c = mask[++i];
      literal = true;
    } else if (c == u'_') {
      c = u' ';
    }
    if (literal) {
      result += c;
      // The value moves on only if it has this literal here, so "12/34" and "1234" both give
      // "12/34" with the mask "00/00".
      if (saveLiterals && at < value.size() && value[at] == c) ++at;
      continue;
    }
    if (at >= value.size()) {
      result += blank;
      continue;
    }
    String one(1, value[at++]);
    if (mode == CaseMode::Upper) one = UpperCase(one);
    else if (mode == CaseMode::Lower) one = LowerCase(one);
    result += one;
  }
  return result;
}

}  // namespace velmora::rtl
