#pragma once
// Lists of same-sized images, each drawn with its transparent colour left out: the cells
// of tool bars, menus and tree views.

#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Types.h"

namespace velmora::ui {

class TImageList {
 public:
  TImageList(rtl::Integer width, rtl::Integer height);
  ~TImageList();
  TImageList(const TImageList&) = delete;
  TImageList& operator=(const TImageList&) = delete;

  rtl::Integer Width() const { return width_; }
  rtl::Integer Height() const { return height_; }
  rtl::Integer Count() const { return static_cast<rtl::Integer>(images_.size()); }
  // A copy of image cut or padded to the list's size; its pixels of transparentColor are
  // left out when drawn. Returns the new image's index.
  rtl::Integer AddMasked(const graphics::TBitmap& image, graphics::TColor transparentColor);
  // Nothing for an index outside the list, so that a list left empty draws nothing.
  void Draw(graphics::TCanvas& canvas, rtl::Integer x, rtl::Integer y, rtl::Integer index) const;
  // The image (transparent pixels in their own colour); empty for an index outside the list.
  void GetBitmap(rtl::Integer index, graphics::TBitmap& image) const;
  void Clear();

 private:
  rtl::Integer width_, height_;
  std::vector<std::unique_ptr<graphics::TBitmap>> images_;
};

}  // namespace velmora::ui
