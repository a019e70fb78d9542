#pragma once
// The file formats a metafile reads: the placeable old format (WMF) and the enhanced one
// (EMF). Each reader checks the header, then plays every record onto the canvas through
// a MetafilePlayer; a record it does not know is skipped, a malformed one raises the
// reader's EInvalidGraphic naming what is wrong.

#include "platform/graphics/ByteFields.h"
#include "platform/graphics/Graphics.h"

namespace velmora::graphics::detail {

struct MetafileHeader {
  // The picture's size in pixels at 96 per inch.
  Integer width = 0, height = 0;
};

bool IsPlaceableWmf(const std::vector<std::uint8_t>& data);
bool IsEmf(const std::vector<std::uint8_t>& data);

MetafileHeader ReadWmfHeader(const ByteReader& in);
// canvas units per picture pixel: unitsPerPixel.
void PlayWmf(const ByteReader& in, TCanvas& canvas, Integer unitsPerPixel);

MetafileHeader ReadEmfHeader(const ByteReader& in);
void PlayEmf(const ByteReader& in, TCanvas& canvas, Integer unitsPerPixel);

}  // namespace velmora::graphics::detail
