#pragma once
// Style records of tagged memo text: one record per character that is left once the tags
// are taken out, grouped per laid-out line so that wrapping, measuring, drawing and page
// splits can follow the styles. Part of unit frxGraphicUtils.

#include <deque>
#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace velmora::report {

using graphics::TCanvas;
using graphics::TColor;
using graphics::TFontStyles;
using rtl::Integer;
using rtl::String;

enum TSubStyle { ssNormal, ssSubscript, ssSuperscript };

// One character's style and where the character stood in the source text.
class TfrxHTMLTag {
 public:
  // 1-based, counting tags and the CR LF between paragraphs.
  Integer Position = 0;
  Integer Size = 0;
  // 1 lowers a subscript run by Size times the vertical scale.
  Integer AddY = 0;
  TFontStyles Style;
  TColor Color = 0;
  // Same style as the character before: no font change needed here.
  bool Default = false;
  // Sub- or superscript: measured advances are divided by 1.5.
  bool Small = false;
  // Inside a no-wrap run: a blank here is no break opportunity.
  bool DontWRAP = false;
  TSubStyle SubType = ssNormal;

  // Every field but DontWRAP.
  void Assign(const TfrxHTMLTag& tag);
};

// The records of one line. A record stays at its address while records are added.
class TfrxHTMLTags {
 public:
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TfrxHTMLTag& Items(Integer index) { return FItems[index]; }
  const TfrxHTMLTag& Items(Integer index) const { return FItems[index]; }
  void Add(const TfrxHTMLTag& tag) { FItems.push_back(tag); }
  void Clear() { FItems.clear(); }

 private:
  friend class TfrxHTMLTagsList;
  // A split hands the front of a line to a new line, so records leave from the front.
  std::deque<TfrxHTMLTag> FItems;
};

// The record lines of one layout and the state of the tag parser.
class TfrxHTMLTagsList {
 public:
  TfrxHTMLTagsList();

  bool AllowTags() const { return FAllowTags; }
  void SetAllowTags(bool value) { FAllowTags = value; }
  Integer Position() const { return FPosition; }
  void SetPosition(Integer value) { FPosition = value; }
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TfrxHTMLTags& Items(Integer index) const { return *FItems[index]; }

  void Clear() { FItems.clear(); }
  // Defaults and current state, Position 1, no lines.
  void SetDefaults(TColor defColor, Integer defSize, TFontStyles defStyle);
  // A further line, only once there is one (the first record makes the first line).
  void NewLine();
  // A new record at the end of the last line.
  TfrxHTMLTag& Add();
  // The record before the last one, across one line break; nullptr when none.
  const TfrxHTMLTag* PrevTag() const;
  // Takes the recognised tags out of s and adds one record per character left. A text
  // that is empty afterwards becomes one blank with one record. A colour tag whose value
  // is neither a colour name nor a well-formed "#RRGGBB" stays in the text.
  void ExpandHTMLTags(String& s);
  // Splits the last line after tagsCount records; with addBreak the kept part gains a
  // copy of its last record, for the hyphen the wrapper adds.
  void Wrap(Integer tagsCount, bool addBreak);
  // Per-character advances of text on canvas in the styles of line lineIndex, each plus
  // spacing (sub- and superscript ones divided by 1.5), cumulative with accumulate;
  // returns their sum. advances receives one entry per UTF-16 unit. The canvas's font
  // keeps the style of the last record that changed it; callers restore it.
  Integer FillCharSpacingArray(std::vector<Integer>& advances, const String& text, TCanvas& canvas,
                               Integer lineIndex, Integer spacing, bool accumulate);

 private:
  // Tries the tag at index p of s; true when one was taken out.
  bool expandTag(String& s, std::size_t p);
  void addRecord();

  bool FAllowTags = true;
  Integer FAddY = 0;
  TColor FColor = 0;
  TColor FDefColor = 0;
  Integer FDefSize = 0;
  TFontStyles FDefStyle;
  std::vector<std::unique_ptr<TfrxHTMLTags>> FItems;
  Integer FPosition = 1;
  Integer FSize = 0;
  TFontStyles FStyle;
  bool FDontWRAP = false;
  TSubStyle FSubStyle = ssNormal;

  // The last search for a character of the text being expanded: at is the first place at
  // or after from that holds it (npos: none). Font tags that never close then scan the
  // text once, not once each.
  struct Found {
    std::size_t from = String::npos, at = String::npos;
  };
  std::size_t nextOf(const String& s, char16_t c, std::size_t from, Found& found);
  Found nextEquals_, nextClose_, nextValue_;
};

}  // namespace velmora::report
