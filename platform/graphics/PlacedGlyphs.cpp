#include "platform/graphics/PlacedGlyphs.h"

#include <pixman.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace velmora::graphics {

namespace {

// Places per pixel a glyph can stand at, across and down: a glyph is drawn at most an
// eighth of a pixel from its place, below what the eye tells apart at text sizes.
constexpr int kPhases = 4;

// More fonts than a preview shows at a time; past them everything kept is let go.
constexpr std::size_t kMaxFonts = 64;

// A run's mask beyond this many pixels is not made.
constexpr long long kMaxRunPixels = 16LL << 20;

// One thread's glyph coverages, each made once for a font, glyph and phase, kept in
// pixman's glyph cache (which lets the least used go past its room). The fonts are held
// while their glyphs may be kept, so that a freed font's address cannot come back as
// another font's and find its glyphs.
class GlyphCoverages {
 public:
  GlyphCoverages() = default;
  GlyphCoverages(const GlyphCoverages&) = delete;
  GlyphCoverages& operator=(const GlyphCoverages&) = delete;
  ~GlyphCoverages() { letGo(); }

  // Lets everything go once too many fonts are held; called before a run, never during
  // one, whose placed glyphs point into the cache.
  void KeepWithinRoom() {
    if (fonts_.size() > kMaxFonts) letGo();
  }

  // Between Begin and End the cache keeps every glyph it holds.
  pixman_glyph_cache_t* Begin() {
    if (cache_ == nullptr) cache_ = pixman_glyph_cache_create();
    pixman_glyph_cache_freeze(cache_);
    return cache_;
  }
  void End() { pixman_glyph_cache_thaw(cache_); }

  // The glyphs at their pixels, into placed; false where a place is beyond any surface.
  bool Place(cairo_scaled_font_t* font, const std::vector<cairo_glyph_t>& glyphs, double originX, double originY,
             std::vector<pixman_glyph_t>& placed) {
    placed.clear();
    for (const cairo_glyph_t& glyph : glyphs) {
      const double x = glyph.x + originX, y = glyph.y + originY;
      if (!(std::fabs(x) < kMaxPlace) || !(std::fabs(y) < kMaxPlace)) return false;
      int pixelX = static_cast<int>(std::floor(x)), pixelY = static_cast<int>(std::floor(y));
      int phaseX = static_cast<int>(std::lround((x - pixelX) * kPhases));
      int phaseY = static_cast<int>(std::lround((y - pixelY) * kPhases));
      if (phaseX == kPhases) phaseX = 0, ++pixelX;
      if (phaseY == kPhases) phaseY = 0, ++pixelY;
      const void* coverage = of(font, glyph.index, phaseX, phaseY);
      if (coverage != nullptr) placed.push_back(pixman_glyph_t{pixelX, pixelY, coverage});
    }
    return true;
  }

 private:
  static constexpr double kMaxPlace = 1 << 28;

  // The coverage of a glyph at a phase, made on first use.
  const void* of(cairo_scaled_font_t* font, unsigned long glyph, int phaseX, int phaseY) {
    // A number, never null and never dereferenced.
    void* const key = reinterpret_cast<void*>(
        static_cast<std::uintptr_t>((static_cast<std::uint64_t>(glyph) * kPhases + phaseY) * kPhases + phaseX + 1));
    if (const void* kept = pixman_glyph_cache_lookup(cache_, font, key)) return kept;
    if (fonts_.count(font) == 0) {
      // Letting go of the others here would free glyphs a run being placed already uses.
      fonts_.insert(cairo_scaled_font_reference(font));
    }
    const Rendered drawn = render(font, glyph, double(phaseX) / kPhases, double(phaseY) / kPhases);
    const void* kept = pixman_glyph_cache_insert(cache_, font, key, drawn.originX, drawn.originY, drawn.image);
    pixman_image_unref(drawn.image);
    return kept;
  }

  // A glyph's coverage and where in it the glyph's origin falls.
  struct Rendered {
    pixman_image_t* image;
    int originX, originY;
  };

  // The outline filled at the phase, as cairo fills any path. A glyph without ink (a
  // space) is one transparent pixel, so that it is not measured again.
  static Rendered render(cairo_scaled_font_t* font, unsigned long glyph, double dx, double dy) {
    const cairo_glyph_t alone{glyph, 0, 0};
    cairo_text_extents_t ink;
    cairo_scaled_font_glyph_extents(font, &alone, 1, &ink);
    if (!(ink.width > 0) || !(ink.height > 0)) return Rendered{pixman_image_create_bits(PIXMAN_a8, 1, 1, nullptr, 0), 0, 0};
    const int left = static_cast<int>(std::floor(ink.x_bearing + dx));
    const int top = static_cast<int>(std::floor(ink.y_bearing + dy));
    const int width = static_cast<int>(std::ceil(ink.x_bearing + ink.width + dx)) - left;
    const int height = static_cast<int>(std::ceil(ink.y_bearing + ink.height + dy)) - top;
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8, width, height, nullptr, 0);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixman_image_get_data(image)), CAIRO_FORMAT_A8, width, height,
        pixman_image_get_stride(image));
    cairo_t* cr = cairo_create(surface);
    cairo_set_scaled_font(cr, font);
    const cairo_glyph_t placed{glyph, dx - left, dy - top};
    cairo_glyph_path(cr, &placed, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return Rendered{image, -left, -top};
  }

  void letGo() {
    if (cache_ != nullptr) pixman_glyph_cache_destroy(cache_);
    cache_ = nullptr;
    for (cairo_scaled_font_t* font : fonts_) cairo_scaled_font_destroy(font);
    fonts_.clear();
  }

  pixman_glyph_cache_t* cache_ = nullptr;
  std::unordered_set<cairo_scaled_font_t*> fonts_;
};

// The context's target as a pixman image to draw into directly: an image surface of a
// format pixman draws, kept while its pixels stay where they are.
class DirectTarget {
 public:
  ~DirectTarget() {
    if (image_ != nullptr) pixman_image_unref(image_);
  }

  pixman_image_t* Of(cairo_surface_t* target) {
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    pixman_format_code_t format;
    switch (cairo_image_surface_get_format(target)) {
      case CAIRO_FORMAT_RGB24: format = PIXMAN_x8r8g8b8; break;
      case CAIRO_FORMAT_ARGB32: format = PIXMAN_a8r8g8b8; break;
      default: return nullptr;
    }
    unsigned char* data = cairo_image_surface_get_data(target);
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    const int stride = cairo_image_surface_get_stride(target);
    if (data == nullptr) return nullptr;
    if (image_ == nullptr || data != data_ || width != width_ || height != height_ || stride != stride_ ||
        format != format_) {
      if (image_ != nullptr) pixman_image_unref(image_);
      image_ = pixman_image_create_bits(format, width, height, reinterpret_cast<std::uint32_t*>(data), stride);
      data_ = data, width_ = width, height_ = height, stride_ = stride, format_ = format;
    }
    return image_;
  }

 private:
  pixman_image_t* image_ = nullptr;
  unsigned char* data_ = nullptr;
  int width_ = 0, height_ = 0, stride_ = 0;
  pixman_format_code_t format_ = PIXMAN_a8;
};

// A solid colour as pixman's source, kept while the colour stays.
class SolidSource {
 public:
  ~SolidSource() {
    if (image_ != nullptr) pixman_image_unref(image_);
  }

  pixman_image_t* Of(double red, double green, double blue, double alpha) {
    const std::array<double, 4> colour{red, green, blue, alpha};
    if (image_ == nullptr || colour != colour_) {
      if (image_ != nullptr) pixman_image_unref(image_);
      // pixman takes the colour premultiplied.
      const auto channel = [alpha](double value) { return static_cast<std::uint16_t>(std::lround(value * alpha * 0xffff)); };
      const pixman_color_t premultiplied{channel(red), channel(green), channel(blue),
                                         static_cast<std::uint16_t>(std::lround(alpha * 0xffff))};
      image_ = pixman_image_create_solid_fill(&premultiplied);
      colour_ = colour;
    }
    return image_;
  }

 private:
  pixman_image_t* image_ = nullptr;
  std::array<double, 4> colour_{};
};

// The context's clip as whole device pixels, when it is a set of rectangles on them.
bool clipRegion(cairo_t* cr, double originX, double originY, pixman_region32_t& region) {
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  bool whole = list->status == CAIRO_STATUS_SUCCESS;
  std::vector<pixman_box32_t> boxes;
  for (int i = 0; whole && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    const double left = r.x + originX, top = r.y + originY, right = left + r.width, bottom = top + r.height;
    whole = left == std::floor(left) && top == std::floor(top) && right == std::floor(right) &&
            bottom == std::floor(bottom) && std::fabs(left) < INT32_MAX && std::fabs(right) < INT32_MAX &&
            std::fabs(top) < INT32_MAX && std::fabs(bottom) < INT32_MAX;
    boxes.push_back(pixman_box32_t{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                                   static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)});
  }
  cairo_rectangle_list_destroy(list);
  if (!whole) return false;
  pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
  return true;
}

// Whether two glyphs' coverages may share a pixel, where drawing each over the other would
// darken their common edge: as cairo tells, from their boxes, each glyph compared with
// those before it along the line.
bool overlap(pixman_glyph_cache_t* cache, std::vector<pixman_glyph_t>& placed) {
  int right = INT32_MIN;
  for (pixman_glyph_t& glyph : placed) {
    pixman_box32_t box;
    pixman_glyph_get_extents(cache, 1, &glyph, &box);
    if (box.x2 <= box.x1 + 1 && box.y2 <= box.y1 + 1) continue;  // a glyph without ink
    if (box.x1 < right) return true;
    right = box.x2;
  }
  return false;
}

}  // namespace

bool ShowGlyphsBetweenPixels(cairo_t* cr, cairo_scaled_font_t* font, const std::vector<cairo_glyph_t>& glyphs) {
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  if (matrix.xx != 1 || matrix.yy != 1 || matrix.xy != 0 || matrix.yx != 0) return false;
  cairo_surface_t* target = cairo_get_target(cr);
  double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
  cairo_surface_get_device_scale(target, &scaleX, &scaleY);
  if (scaleX != 1 || scaleY != 1) return false;
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return false;
  // Where the user space's 0,0 lies on the pixel grid.
  const double originX = matrix.x0 + offsetX, originY = matrix.y0 + offsetY;

  thread_local GlyphCoverages coverages;
  thread_local std::vector<pixman_glyph_t> placed;
  coverages.KeepWithinRoom();
  pixman_glyph_cache_t* cache = coverages.Begin();
  struct Thaw {
    GlyphCoverages& coverages;
    ~Thaw() { coverages.End(); }
  } thaw{coverages};
  if (!coverages.Place(font, glyphs, originX, originY, placed)) return false;
  if (placed.empty()) return true;
  pixman_box32_t extents;
  pixman_glyph_get_extents(cache, static_cast<int>(placed.size()), placed.data(), &extents);
  const int width = extents.x2 - extents.x1, height = extents.y2 - extents.y1;
  if (width <= 0 || height <= 0) return true;
  // Both ways below make a mask of the run's size: text spread over a vast area is left to
  // the outlines.
  if (static_cast<long long>(width) * height > kMaxRunPixels) return false;

  // Straight into an image's pixels, as cairo draws its own glyphs, where the clip is whole
  // pixels and the source one colour drawn over.
  thread_local DirectTarget direct;
  thread_local SolidSource solid;
  double red, green, blue, alpha;
  pixman_image_t* image = cairo_get_operator(cr) == CAIRO_OPERATOR_OVER &&
                                  cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha) ==
                                      CAIRO_STATUS_SUCCESS
                              ? direct.Of(target)
                              : nullptr;
  pixman_region32_t clip;
  if (image != nullptr && clipRegion(cr, originX, originY, clip)) {
    cairo_surface_flush(target);
    pixman_image_set_clip_region32(image, &clip);
    pixman_image_t* source = solid.Of(red, green, blue, alpha);
    if (overlap(cache, placed)) {
      pixman_composite_glyphs(PIXMAN_OP_OVER, source, image, PIXMAN_a8, 0, 0, extents.x1, extents.y1, extents.x1,
                              extents.y1, width, height, cache, static_cast<int>(placed.size()), placed.data());
    } else {
      pixman_composite_glyphs_no_mask(PIXMAN_OP_OVER, source, image, 0, 0, 0, 0, cache,
                                      static_cast<int>(placed.size()), placed.data());
    }
    pixman_image_set_clip_region32(image, nullptr);
    pixman_region32_fini(&clip);
    // cairo counts a dirty rectangle from before the device offset.
    cairo_surface_mark_dirty_rectangle(target, extents.x1 - static_cast<int>(std::lround(offsetX)),
                                       extents.y1 - static_cast<int>(std::lround(offsetY)), width, height);
    return true;
  }

  // Elsewhere the run's coverage is put together into one mask drawn through cairo.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  thread_local std::vector<std::uint32_t> run;
  run.assign((static_cast<std::size_t>(stride) * height + 3) / 4, 0);
  pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, width, height, run.data(), stride);
  pixman_composite_glyphs_no_mask(PIXMAN_OP_ADD, solid.Of(1, 1, 1, 1), mask, 0, 0, -extents.x1, -extents.y1, cache,
                                  static_cast<int>(placed.size()), placed.data());
  pixman_image_unref(mask);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(run.data()),
                                                                 CAIRO_FORMAT_A8, width, height, stride);
  cairo_mask_surface(cr, surface, extents.x1 - originX, extents.y1 - originY);
  cairo_surface_destroy(surface);
  return true;
}

}  // namespace velmora::graphics
