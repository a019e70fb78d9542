/*
 * Stores bitmaps of one size and serves them by index. AddMasked prepares its own copy once, so
 * Draw only hands the stored bitmap to the canvas. GetBitmap copies one back out with the masking
 * switched off.
 */
#include "platform/ui/ImgList.h"

namespace velmora::ui {

using graphics::pf24bit;
using graphics::TBitmap;
using graphics::TCanvas;
using graphics::TColor;
using graphics::tmFixed;
using rtl::Integer;

TImageList::TImageList(Integer width, Integer height) : width_(width), height_(height) {}

TImageList::~TImageList() = default;

void TImageList::Clear() { images_.clear(); }

Integer TImageList::AddMasked(const TBitmap& image, TColor transparentColor) {
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(const_cast<TBitmap*>(&image));
  if (copy->PixelFormat() != pf24bit) copy->SetPixelFormat(pf24bit);
  copy->SetSize(width_, height_);
  copy->SetTransparentMode(tmFixed);
  copy->SetTransparentColor(transparentColor);
  copy->SetTransparent(true);
  images_.push_back(std::move(copy));
  // Images are only appended and only Clear removes them, so an index stays valid until then.
  return Count() - 1;
}

void TImageList::Draw(TCanvas& canvas, Integer x, Integer y, Integer index) const {
  if (index < 0 || index >= Count()) return;
  canvas.Draw(x, y, *images_[static_cast<std::size_t>(index)]);
}

void TImageList::GetBitmap(Integer index, TBitmap& image) const {
  if (index < 0 || index >= Count()) {
    image.SetSize(0, 0);
    return;
  }
  image.Assign(images_[static_cast<std::size_t>(index)].get());
  // Comes after Assign, so the caller's bitmap ends up non-transparent whatever Assign carried
  // over.
  image.SetTransparent(false);
}

}  // namespace velmora::ui
