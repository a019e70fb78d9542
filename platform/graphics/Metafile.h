#pragma once
// Display lists: a metafile holds the drawing calls a metafile canvas received or a
// metafile file (placeable WMF or EMF) drew, replays them scaled on any canvas and lets
// readers walk its records (the text records carry their text, advances, font, options,
// clip and bounds).

#include <vector>

#include "platform/graphics/Graphics.h"

namespace velmora::graphics {

class TMetafile : public TGraphic {
  VELMORA_CLASS(TMetafile, TGraphic)

 public:
  TMetafile() = default;

  // The frame the records were drawn in, in pixels; a recording that leaves them 0
  // sets them to the extent of what it drew.
  Integer Width() const override { return FWidth; }
  void SetWidth(Integer value) override;
  Integer Height() const override { return FHeight; }
  void SetHeight(Integer value) override;

  const std::vector<TDrawRecord>& Records() const { return FRecords; }
  // Record coordinates per pixel of Width and Height: 1 for a recording; a file is
  // played finer, so that its drawing keeps its precision when scaled up.
  Integer UnitsPerPixel() const { return unitsPerPixel_; }
  // Whether the records came from an enhanced (EMF) file rather than an old one.
  bool Enhanced() const { return enhanced_; }
  void Clear();

  // Replays the records with (0, 0, Width, Height) mapped onto rect; clip changes made
  // by the records end with the replay.
  void Draw(TCanvas& canvas, const TRect& rect) const override;

  // Reads a placeable WMF or an EMF file and plays it into records; records it does not
  // know are skipped. A malformed file raises EInvalidGraphic "Metafile image is not
  // valid: ..." and leaves the metafile as it was.
  void LoadFromStream(rtl::TStream& stream) override;
  // Writes the file it was loaded from; a recording raises EInvalidGraphic "A recorded
  // metafile cannot be saved".
  void SaveToStream(rtl::TStream& stream) const override;

  void Assign(rtl::TPersistent* source) override;

 private:
  friend class TMetafileCanvas;
  Integer FWidth = 0;
  Integer FHeight = 0;
  std::vector<TDrawRecord> FRecords;
  Integer unitsPerPixel_ = 1;
  bool enhanced_ = false;
  std::vector<std::uint8_t> file_;
};

// Records every call into its own list and hands the list to the metafile when it is
// destroyed, replacing what the metafile held.
class TMetafileCanvas : public TCanvas {
  VELMORA_CLASS(TMetafileCanvas, TCanvas)

 public:
  // The reference device only names the screen here; its resolution is 96 pixels per inch.
  TMetafileCanvas(TMetafile& metafile, Integer referenceDevice);
  ~TMetafileCanvas() override;

  void Perform(const TDrawRecord& record) override;

 protected:
  TSize deviceSize() const override;

 private:
  TMetafile& metafile_;
  std::vector<TDrawRecord> records_;
  TRect extent_;
};

// The record with every coordinate and length scaled by (sx, sy) and then moved by
// (dx, dy); font heights and advances scale too.
TDrawRecord ScaledRecord(const TDrawRecord& record, double sx, double sy, Integer dx, Integer dy);

}  // namespace velmora::graphics
