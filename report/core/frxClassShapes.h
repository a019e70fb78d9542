#pragma once
// The drawn views: lines (optionally diagonal, with arrow heads), shapes and pictures
// from the layout, a file or a BLOB field. Included at the end of frxClass.h.

#include <memory>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/OS.h"
#include "report/core/frxClassViews.h"

namespace velmora::report {

// What LoadPictureFromStream answers for data it cannot load.
inline constexpr rtl::HRESULT E_INVALIDARG = static_cast<rtl::HRESULT>(0x80070057u);

class TfrxCustomLineView : public TfrxStretcheable {
  VELMORA_CLASS(TfrxCustomLineView, TfrxStretcheable)

 public:
  explicit TfrxCustomLineView(rtl::TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  // Designer flags: 0 a straight line, 1 diagonal, 2 an arrow at the end, 3 at the start,
  // 4 at both.
  void DesignCreate(Integer flags) override;

  // A straight line first becomes axis-parallel: Width 0 and the frame's left side when
  // it is no wider than high, else Height 0 and the top side.
  void Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
  // Bounds normalised while drawing, so lines running up or left record too.
  std::unique_ptr<graphics::TMetafile> GetVectorGraphic(bool drawFill = false) override;
  // A diagonal also within 5 pixels of its line.
  bool IsContain(Extended x, Extended y) override;
  // A diagonal is not in a rectangle whose corners all lie on one side of it.
  bool IsInRect(const TfrxRect& rect) override;
  // A head with its tip at (x0, y0) pointing away from (x1, y1).
  void DrawArrow(Integer x0, Integer y0, Integer x1, Integer y1);

  TColor Color() const { return FColor; }
  void SetColor(TColor value) { FColor = value; }
  bool Diagonal() const { return FDiagonal; }
  void SetDiagonal(bool value) { FDiagonal = value; }
  bool ArrowEnd() const { return FArrowEnd; }
  void SetArrowEnd(bool value) { FArrowEnd = value; }
  Integer ArrowLength() const { return FArrowLength; }
  void SetArrowLength(Integer value) { FArrowLength = value; }
  bool ArrowSolid() const { return FArrowSolid; }
  void SetArrowSolid(bool value) { FArrowSolid = value; }
  bool ArrowStart() const { return FArrowStart; }
  void SetArrowStart(bool value) { FArrowStart = value; }
  Integer ArrowWidth() const { return FArrowWidth; }
  void SetArrowWidth(Integer value) { FArrowWidth = value; }

 private:
  TColor FColor = graphics::clBlack;
  bool FDiagonal = false;
  bool FArrowEnd = false;
  Integer FArrowLength = 20;
  bool FArrowSolid = false;
  bool FArrowStart = false;
  Integer FArrowWidth = 5;
};

class TfrxLineView : public TfrxCustomLineView {
  VELMORA_CLASS(TfrxLineView, TfrxCustomLineView)

 public:
  explicit TfrxLineView(rtl::TComponent* owner) : TfrxCustomLineView(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;
};

enum TfrxShapeKind { skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2 };
VELMORA_ENUM_TYPE(TfrxShapeKind, skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1,
                  skDiagonal2)

class TfrxShapeView : public TfrxView {
  VELMORA_CLASS(TfrxShapeView, TfrxView)

 public:
  explicit TfrxShapeView(rtl::TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  // Designer flags: the shape's kind.
  void DesignCreate(Integer flags) override;
  String GetDescription() override;
  String Diff(TfrxComponent* component) override;
  // fsDouble frames draw the shape twice, the second time inside the first.
  void Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
  // Corner size of a rounded rectangle on the current device rectangle.
  Integer CornerSize() const;

  Integer Curve() const { return FCurve; }
  void SetCurve(Integer value) { FCurve = value; }
  TfrxShapeKind Shape() const { return FShape; }
  void SetShape(TfrxShapeKind value) { FShape = value; }

 private:
  void drawShape();
  // The outline as the canvas's clip.
  void clipToOutline();
  void drawOutline();

  Integer FCurve = 0;
  TfrxShapeKind FShape = skRectangle;
};

class TfrxPictureView : public TfrxView {
  VELMORA_CLASS(TfrxPictureView, TfrxView)

 public:
  explicit TfrxPictureView(rtl::TComponent* owner);
  ~TfrxPictureView() override;
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;
  // The view's differences, then ImageIndex, Transparent when set and TransparentColor
  // when not white.
  String Diff(TfrxComponent* component) override;
  void Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
  // The file FileLink names, its bracket expressions expanded (the picture cleared when it
  // does not exist), or the bound BLOB field's bytes; other fields leave the picture alone.
  void GetData() override;
  bool IsEMFExportable() override;

  // Picks the graphic class by the data's signature (after an optional 8-byte length
  // header). S_OK, or E_INVALIDARG with the picture cleared for an empty stream, data
  // matching no signature, or data its decoder refuses.
  rtl::HRESULT LoadPictureFromStream(rtl::TStream& stream, bool resetStreamPos = true);

  bool AutoSize() const { return FAutoSize; }
  // True takes the graphic's size in pixels.
  void SetAutoSize(bool value);
  bool Center() const { return FCenter; }
  void SetCenter(bool value) { FCenter = value; }
  const String& FileLink() const { return FFileLink; }
  void SetFileLink(const String& value) { FFileLink = value; }
  Integer ImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer value) { FImageIndex = value; }
  bool IsImageIndexStored() const { return FIsImageIndexStored; }
  void SetIsImageIndexStored(bool value) { FIsImageIndexStored = value; }
  bool IsPictureStored() const { return FIsPictureStored; }
  void SetIsPictureStored(bool value) { FIsPictureStored = value; }
  bool KeepAspectRatio() const { return FKeepAspectRatio; }
  void SetKeepAspectRatio(bool value) { FKeepAspectRatio = value; }
  graphics::TPicture* Picture() const { return FPicture.get(); }
  void SetPicture(graphics::TPicture* value) { FPicture->Assign(value); }
  bool Stretched() const { return FStretched; }
  void SetStretched(bool value) { FStretched = value; }
  bool HightQuality() const { return FHightQuality; }
  void SetHightQuality(bool value) { FHightQuality = value; }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value) { FTransparent = value; }
  TColor TransparentColor() const { return FTransparentColor; }
  void SetTransparentColor(TColor value) { FTransparentColor = value; }
  // Set by every change of the picture; Diff clears it once the picture is stored.
  bool PictureChanged() const { return FPictureChanged; }
  void SetPictureChanged(bool value) { FPictureChanged = value; }

 private:
  // The placeholder drawn for a picture without a graphic while designing.
  static constexpr TColor kPlaceholderFrameColor = 0x808080;
  static constexpr TColor kPlaceholderHillColor = 0x008000;
  void drawPlaceholder(TCanvas& canvas, Integer x, Integer y);
  void pictureChanged();

  bool FAutoSize = false;
  bool FCenter = false;
  String FFileLink;
  Integer FImageIndex = 0;
  bool FIsImageIndexStored = false;
  bool FIsPictureStored = true;
  bool FKeepAspectRatio = true;
  std::unique_ptr<graphics::TPicture> FPicture;
  bool FPictureChanged = false;
  bool FStretched = true;
  bool FHightQuality = false;
  bool FTransparent = false;
  TColor FTransparentColor = graphics::clWhite;
};

}  // namespace velmora::report
