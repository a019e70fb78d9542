# Writes <out>.wmf and <out>.emf: the same scene of filled and outlined shapes in both
# formats, 200 x 100 pixels. "unknown" adds records no reader knows; "text" adds a text,
# "aligned" and "centred" an aligned one (see below);
# "noclip" drops the clip and then paints the whole picture black; "and" and "diff" (EMF
# only) first keep the left half by a region intersected with or subtracted from the clip;
# "copy2" (both formats) selects a region of two rectangles; "or", "xor", "rop" and "hatch"
# are EMF only, as are "srcerase", "notsrcerase" and "pattern" (see below); "records"
# (both formats) paints the picture white and draws one record kind in each of ten cells
# of 40 x 50 pixels (see below).
import math, struct, sys
out = sys.argv[1]
extra = sys.argv[2:]
def wrec(fn, *words, raw=b''):
    body = b''.join(struct.pack('<h' if isinstance(w, int) and w < 0 else '<H', w) for w in words) + raw
    return struct.pack('<IH', 3 + len(body) // 2, fn) + body
def cref(r, g, b): return struct.pack('<I', r | g << 8 | b << 16)
def px(x): return 15 * x  # the old format's scenes are 15 units a pixel
recs = [
  wrec(0x0103, 8), wrec(0x020B, 0, 0), wrec(0x020C, 1500, 3000),
  # A white box over the whole picture without a pen: libwmf fits the drawing's extent,
  # not the placeable box, to its picture.
  wrec(0x02FA, 5, 0, 0, raw=cref(0, 0, 0)), wrec(0x02FC, 0, raw=cref(255, 255, 255) + struct.pack('<H', 0)),
  wrec(0x012D, 0), wrec(0x012D, 1), wrec(0x041B, 1500, 3000, 0, 0), wrec(0x01F0, 0), wrec(0x01F0, 1),
  wrec(0x02FC, 0, raw=cref(220, 30, 30) + struct.pack('<H', 0)),            # brush 0: solid red
  wrec(0x02FA, 0, 15, 0, raw=cref(20, 20, 200)),                             # pen 1: blue, one pixel
  wrec(0x012D, 0), wrec(0x012D, 1),
  wrec(0x041B, 700, 1200, 150, 150),                                         # rectangle
  wrec(0x02FC, 0, raw=cref(30, 160, 40) + struct.pack('<H', 0)),             # brush 2: green
  wrec(0x012D, 2), wrec(0x0418, 1400, 2800, 200, 1500),                      # ellipse
  wrec(0x0324, 3, 300, 1400, 900, 800, 1400, 1400),                          # polygon
  wrec(0x01F0, 0),
  wrec(0x02FC, 0, raw=cref(240, 200, 0) + struct.pack('<H', 0)),             # brush 0 again: yellow
  wrec(0x012D, 0), wrec(0x041B, 1450, 2900, 1150, 2300),                     # rectangle
  wrec(0x0214, 100, 100), wrec(0x0213, 1400, 2900),                          # line
]
if 'unknown' in extra: recs[10:10] = [wrec(0x0999, 1, 2, 3, 4), wrec(0x0626, 15, 4, 0x4142, 0x4344)]
if 'text' in extra:
    font = struct.pack('<hhhhhBBBBBBBB', -300, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0) + b'Arial'.ljust(32, b'\0')
    recs += [wrec(0x02FB, raw=font), wrec(0x012D, 3), wrec(0x0209, raw=cref(0, 0, 0)),
             wrec(0x0A32, 1000, 150, 2, 0, raw=b'Hi')]
# "aligned": "Hi" ending at (100, 80), right and bottom aligned, on an opaque yellow
# background; "centred": centred on x = 100 with its baseline at y = 80, transparent.
for mode, align, bk in (('aligned', 2 | 8, 2), ('centred', 6 | 24, 1)):
    if mode in extra:
        font = struct.pack('<hhhhhBBBBBBBB', -300, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0) + b'Arial'.ljust(32, b'\0')
        recs += [wrec(0x02FB, raw=font), wrec(0x012D, 3), wrec(0x0209, raw=cref(0, 0, 0)),
                 wrec(0x0201, raw=cref(255, 255, 0)), wrec(0x0102, bk), wrec(0x012E, align),
                 wrec(0x0A32, px(80), px(100), 2, 0, raw=b'Hi')]
if 'noclip' in extra:
    recs += [wrec(0x012C, 0), wrec(0x02FC, 0, raw=cref(0, 0, 0) + struct.pack('<H', 0)), wrec(0x012D, 3),
             wrec(0x041B, 1500, 3000, 0, 0)]
if 'copy2' in extra:
    scan = [4, 0, 1500, 0, 750, 2250, 3000, 4]
    recs += [wrec(0x06FF, 0, 6, 0, 0, 22 + 2 * len(scan), 1, 4, 0, 0, 3000, 1500, *scan), wrec(0x012C, 3),
             wrec(0x02FC, 0, raw=cref(0, 0, 0) + struct.pack('<H', 0)), wrec(0x012D, 4), wrec(0x041B, 1500, 3000, 0, 0)]
# Ten cells of 40 x 50 pixels, five in each row, over a white picture (15 units a pixel):
# a rounded rectangle, an arc, a chord, a poly-polygon and a poly-line; then, each inside
# a saved state restored after it, a box after the window origin moved, a box after the
# window extent was scaled by 2, a 2 x 2 bitmap (red, green over blue, yellow) by
# StretchDIB (pixels kept square, the default) and by DIBStretchBlt after the stretch
# mode became halftone (blended), and a box after the window extent was set to double.
def dib(w, h, rows):
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, 0, 0, 0, 0, 0)
    stride = (w * 3 + 3) // 4 * 4
    return info + b''.join(b''.join(bytes(p) for p in row).ljust(stride, b'\0') for row in rows)
# Rows bottom first, blue-green-red.
quad = dib(2, 2, [[(255, 0, 0), (0, 255, 255)], [(0, 0, 255), (0, 255, 0)]])
if 'records' in extra:
    recs += [
      wrec(0x02FA, 5, 0, 0, raw=cref(0, 0, 0)), wrec(0x02FC, 0, raw=cref(255, 255, 255) + struct.pack('<H', 0)),
      wrec(0x012D, 3), wrec(0x012D, 4), wrec(0x041B, 1500, 3000, 0, 0), wrec(0x01F0, 3), wrec(0x01F0, 4),
      wrec(0x02FC, 0, raw=cref(250, 150, 0) + struct.pack('<H', 0)),      # brush 3: orange
      wrec(0x02FA, 0, px(1), 0, raw=cref(0, 0, 160)),                    # pen 4: navy, one pixel
      wrec(0x012D, 3), wrec(0x012D, 4),
      wrec(0x061C, px(20), px(20), px(45), px(35), px(5), px(5)),        # round rectangle
      wrec(0x0817, px(25), px(45), px(25), px(75), px(45), px(75), px(5), px(45)),  # arc: the top half
      wrec(0x0830, px(25), px(85), px(25), px(115), px(45), px(115), px(5), px(85)),  # chord: the top half
      wrec(0x0538, 2, 3, 4, px(125), px(5), px(155), px(5), px(125), px(35),
           px(140), px(25), px(155), px(25), px(155), px(45), px(140), px(45)),  # two polygons
      wrec(0x0325, 5, px(165), px(45), px(172), px(5), px(180), px(45), px(187), px(5), px(195), px(45)),  # poly-line
      wrec(0x001E), wrec(0x020B, 0, px(40)),                             # window origin (y, x)
      wrec(0x041B, px(95), px(75), px(55), px(45)), wrec(0x0127, 0xFFFF),
      wrec(0x001E), wrec(0x0410, 1, 2, 1, 2),                            # window extent scaled (y, x) by 2 / 1
      wrec(0x041B, px(190), px(150), px(110), px(90)), wrec(0x0127, 0xFFFF),
      wrec(0x0F43, 0x0020, 0x00CC, 0, 2, 2, 0, 0, px(40), px(30), px(55), px(85), raw=quad),   # StretchDIB
      wrec(0x0107, 4),                                                   # smooth stretching (halftone)
      wrec(0x0B41, 0x0020, 0x00CC, 2, 2, 0, 0, px(40), px(30), px(55), px(125), raw=quad),     # DIBStretchBlt
      wrec(0x001E), wrec(0x020C, 3000, 6000),                            # window extent (y, x) doubled
      wrec(0x041B, px(190), px(390), px(110), px(330)), wrec(0x0127, 0xFFFF),
    ]
recs.append(wrec(0x0000))
body = b''.join(recs)
maxrec = max(len(r) // 2 for r in recs)
header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, 5, maxrec, 0)
place = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, 3000, 1500, 1440, 0)
check = 0
for i in range(0, 20, 2): check ^= struct.unpack('<H', place[i:i+2])[0]
open(out + '.wmf', 'wb').write(place + struct.pack('<H', check) + header + body)

def erec(t, data): return struct.pack('<II', t, 8 + len(data)) + data
def pts16(p): return struct.pack('<4i', 0, 0, 0, 0) + struct.pack('<I', len(p)) + b''.join(struct.pack('<hh', *q) for q in p)
recs = [
  erec(39, struct.pack('<IIII', 1, 0, 0x1E1EDC, 0)),                 # brush 1 red
  erec(37, struct.pack('<I', 1)),
  erec(38, struct.pack('<IIiiI', 2, 0, 1, 0, 0xC81414)),         # pen 2 blue, one pixel
  erec(37, struct.pack('<I', 2)),
  erec(43, struct.pack('<4i', 10, 10, 80, 47)),                  # rectangle
  erec(39, struct.pack('<IIII', 3, 0, 0x28A01E, 0)),
  erec(37, struct.pack('<I', 3)),
  erec(42, struct.pack('<4i', 100, 13, 187, 93)),                # ellipse
  erec(86, pts16([(20, 93), (53, 60), (93, 93)])),               # polygon16
  erec(39, struct.pack('<IIII', 4, 0, 0x00C8F0, 0)),
  erec(37, struct.pack('<I', 4)),
  erec(47, struct.pack('<4i', 127, 20, 193, 53) + struct.pack('<4i', 193, 53, 193, 20)),  # pie
  erec(27, struct.pack('<ii', 7, 7)), erec(54, struct.pack('<ii', 193, 93)),
]
if 'unknown' in extra: recs[2:2] = [erec(200, b'\1\2\3\4'), erec(70, struct.pack('<I', 4) + b'abcd')]
if 'text' in extra:
    font = struct.pack('<I5i8B', 5, -20, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0) + 'Arial'.encode('utf-16-le').ljust(64, b'\0')
    text = 'Hi'.encode('utf-16-le')
    emrtext = struct.pack('<iiIII4iI', 10, 67, 2, 76, 0, 0, 0, 0, 0, 0)
    recs += [erec(82, font + bytes(320 - len(font))), erec(37, struct.pack('<I', 5)),
             erec(84, struct.pack('<4iIff', 0, 0, 0, 0, 1, 1, 1) + emrtext + text)]
# "words=<text>": the text in DejaVu Sans 40 pixels high, black on a transparent
# background, from (20, 30) in logical order, as a program hands a system its text, the
# font's own widths placing it; "spaced=<text>" the same with an advance of 22 pixels a
# unit, and "rtl=<text>" with those advances and right-to-left reading. "glyphs=<n,n,...>"
# and "spacedglyphs=<n,n,...>" are "words" and "spaced" with the font's glyph numbers in
# place of the characters.
for word in extra:
    kind, _, words = word.partition('=')
    if kind in ('words', 'spaced', 'rtl', 'glyphs', 'spacedglyphs'):
        font = struct.pack('<I5i8B', 5, -40, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + 'DejaVu Sans'.encode('utf-16-le').ljust(64, b'\0')
        glyphs = kind in ('glyphs', 'spacedglyphs')
        units = struct.pack('<%dH' % len(words.split(',')), *map(int, words.split(','))) if glyphs else words.encode('utf-16-le')
        count = len(units) // 2
        padded = units.ljust((len(units) + 3) // 4 * 4, b'\0')
        dx = b'' if kind in ('words', 'glyphs') else struct.pack('<%dI' % count, *([22] * count))
        options = 128 if kind == 'rtl' else 16 if glyphs else 0
        emrtext = struct.pack('<iiIII4iI', 20, 30, count, 76, options, 0, 0, 0, 0,
                              76 + len(padded) if dx else 0)
        recs += [erec(82, font + bytes(320 - len(font))), erec(37, struct.pack('<I', 5)), erec(18, struct.pack('<I', 1)),
                 erec(24, struct.pack('<I', 0)),
                 erec(84, struct.pack('<4iIff', 0, 0, 0, 0, 1, 1, 1) + emrtext + padded + dx)]
for mode, align, bk in (('aligned', 2 | 8, 2), ('centred', 6 | 24, 1)):
    if mode in extra:
        font = struct.pack('<I5i8B', 5, -20, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0) + 'Arial'.encode('utf-16-le').ljust(64, b'\0')
        emrtext = struct.pack('<iiIII4iI', 100, 80, 2, 76, 0, 0, 0, 0, 0, 0)
        recs += [erec(82, font + bytes(320 - len(font))), erec(37, struct.pack('<I', 5)),
                 erec(24, struct.pack('<I', 0)), erec(25, struct.pack('<I', 0x00FFFF)), erec(18, struct.pack('<I', bk)),
                 erec(22, struct.pack('<I', align)),
                 erec(84, struct.pack('<4iIff', 0, 0, 0, 0, 1, 1, 1) + emrtext + 'Hi'.encode('utf-16-le'))]
if 'noclip' in extra:
    recs += [erec(75, struct.pack('<II', 0, 5)), erec(39, struct.pack('<IIII', 5, 0, 0, 0)),
             erec(37, struct.pack('<I', 5)), erec(43, struct.pack('<4i', 0, 0, 200, 100))]
def region(mode, *spans):
    rgn = struct.pack('<IIII4i', 32, 1, len(spans), 16 * len(spans), spans[0][0], 0, spans[-1][1], 100)
    rgn += b''.join(struct.pack('<4i', left, 0, right, 100) for left, right in spans)
    return erec(75, struct.pack('<II', len(rgn), mode) + rgn)
def black_box(): return [erec(39, struct.pack('<IIII', 5, 0, 0, 0)), erec(37, struct.pack('<I', 5)),
                         erec(43, struct.pack('<4i', 0, 0, 200, 100))]
for mode, number, left, right in (('and', 1, 0, 100), ('diff', 4, 100, 200)):
    if mode in extra: recs += [region(number, (left, right))] + black_box()
# Regions of several rectangles and their joining: each paints black at x = 25 and 175
# and spares x = 100.
if 'copy2' in extra: recs += [region(5, (0, 50), (150, 200))] + black_box()
if 'or' in extra: recs += [region(5, (0, 50)), region(2, (150, 200))] + black_box()
if 'xor' in extra: recs += [region(5, (0, 120)), region(3, (50, 200))] + black_box()
# A red box, then a two-pixel bitmap (black, white) stretched over the picture and
# combined with it by "and" ("rop": black on the left, red left on the right), by "and" with
# the inverted picture ("srcerase") or by "or" then inverted ("notsrcerase").
operations = {'rop': 0x008800C6, 'srcerase': 0x00440328, 'notsrcerase': 0x001100A6}
for name in (n for n in operations if n in extra):
    info = struct.pack('<IiiHHIIiiII', 40, 2, 1, 1, 24, 0, 8, 0, 0, 0, 0)
    bits = bytes([0, 0, 0, 255, 255, 255, 0, 0])
    recs += [erec(39, struct.pack('<IIII', 5, 0, 0x0000FF, 0)), erec(37, struct.pack('<I', 5)),
             erec(43, struct.pack('<4i', 0, 0, 200, 100)),
             erec(81, struct.pack('<4i', 0, 0, 199, 99) + struct.pack('<iiiiiiIIIIIIii', 0, 0, 0, 0, 2, 1, 80, 40, 120, 8, 0,
                                                                       operations[name], 200, 100) + info + bits)]
# A cross-hatched blue box on a transparent background over the right half.
if 'hatch' in extra:
    recs += [erec(18, struct.pack('<I', 1)), erec(39, struct.pack('<IIII', 5, 2, 0xFF0000, 4)),
             erec(37, struct.pack('<I', 5)), erec(43, struct.pack('<4i', 100, 0, 200, 100))]
# A box over the left half filled by a pattern brush of an 8 x 8 bitmap: its top half
# black, its bottom half blue.
if 'pattern' in extra:
    info = struct.pack('<IiiHHIIiiII', 40, 8, 8, 1, 24, 0, 192, 0, 0, 0, 0)
    bits = (bytes([255, 0, 0] * 8) * 4) + bytes(24 * 4)  # rows bottom first
    recs += [erec(94, struct.pack('<IIIIII', 5, 0, 32, 40, 72, len(bits)) + info + bits),
             erec(37, struct.pack('<I', 5)), erec(37, struct.pack('<I', 0x80000008)),
             erec(43, struct.pack('<4i', 0, 0, 100, 100))]
# The same ten cells in EMF: a rounded rectangle, an arc, a chord, a poly-polygon and a
# poly-line; then a path stroked and filled, a box under a world transform (halved and
# moved) inside a saved state, a box after an anisotropic mapping halved it and the
# viewport origin moved it, the 2 x 2 bitmap by StretchDIBits (pixels kept square) over a
# 30 x 18 bitmap (magenta, cyan) by BitBlt, and the 2 x 2 bitmap by StretchBlt after the
# stretch mode became halftone (blended).
def bits_of(w, h, rows):
    stride = (w * 3 + 3) // 4 * 4
    return b''.join(b''.join(bytes(p) for p in row).ljust(stride, b'\0') for row in rows)
def blt(kind, x, y, w, h, bw, bh, rows):
    info = struct.pack('<IiiHHIIiiII', 40, bw, bh, 1, 24, 0, 0, 0, 0, 0, 0)
    bits = bits_of(bw, bh, rows)
    if kind == 81:
        return erec(81, struct.pack('<4i', 0, 0, 0, 0) + struct.pack('<iiiiiiIIIIIIii', x, y, 0, 0, bw, bh, 80, 40, 120, len(bits),
                                                                     0, 0x00CC0020, w, h) + info + bits)
    head = 100 if kind == 76 else 108
    fields = struct.pack('<4i', 0, 0, 0, 0) + struct.pack('<iiiiIii', x, y, w, h, 0x00CC0020, 0, 0)
    fields += struct.pack('<6f', 1, 0, 0, 1, 0, 0) + struct.pack('<IIIIII', 0, 0, head, 40, head + 40, len(bits))
    if kind == 77: fields += struct.pack('<ii', bw, bh)
    return erec(kind, fields + info + bits)
if 'records' in extra:
    quad_rows = [[(255, 0, 0), (0, 255, 255)], [(0, 0, 255), (0, 255, 0)]]
    halves = [[(255, 0, 255)] * 15 + [(255, 255, 0)] * 15] * 18
    def poly16(kind, *figures):
        counts = b''.join(struct.pack('<I', len(f)) for f in figures)
        points = b''.join(struct.pack('<hh', *q) for f in figures for q in f)
        head = struct.pack('<4i', 0, 0, 0, 0) + (struct.pack('<I', len(figures)) if kind == 91 else b'')
        return erec(kind, head + struct.pack('<I', sum(len(f) for f in figures)) + (counts if kind == 91 else b'') + points)
    recs += [
      erec(39, struct.pack('<IIII', 5, 0, 0xFFFFFF, 0)), erec(37, struct.pack('<I', 5)),
      erec(37, struct.pack('<I', 0x80000008)), erec(43, struct.pack('<4i', 0, 0, 200, 100)),
      *(erec(40, struct.pack('<I', i)) for i in (1, 2)),
      erec(39, struct.pack('<IIII', 1, 0, 0x0096FA, 0)), erec(37, struct.pack('<I', 1)),   # orange
      erec(38, struct.pack('<IIiiI', 2, 0, 1, 0, 0xA00000)), erec(37, struct.pack('<I', 2)),  # navy, one pixel
      erec(44, struct.pack('<4i', 5, 5, 35, 45) + struct.pack('<ii', 20, 20)),
      erec(45, struct.pack('<4i', 45, 5, 75, 45) + struct.pack('<4i', 75, 25, 45, 25)),
      erec(46, struct.pack('<4i', 85, 5, 115, 45) + struct.pack('<4i', 115, 25, 85, 25)),
      poly16(91, [(125, 5), (155, 5), (125, 35)], [(140, 25), (155, 25), (155, 45), (140, 45)]),
      poly16(87, [(165, 45), (172, 5), (180, 45), (187, 5), (195, 45)]),
      erec(59, b''), erec(27, struct.pack('<ii', 5, 95)), erec(54, struct.pack('<ii', 20, 55)),
      erec(54, struct.pack('<ii', 35, 95)), erec(61, b''), erec(60, b''), erec(63, struct.pack('<4i', 5, 55, 35, 95)),
      erec(33, b''), erec(35, struct.pack('<6f', 0.5, 0, 0, 0.5, 40, 50)),
      erec(43, struct.pack('<4i', 10, 10, 70, 90)), erec(34, struct.pack('<i', -1)),
      erec(33, b''), erec(17, struct.pack('<I', 8)), erec(9, struct.pack('<ii', 2, 2)), erec(11, struct.pack('<ii', 1, 1)),
      erec(12, struct.pack('<ii', 80, 0)), erec(43, struct.pack('<4i', 10, 110, 70, 190)), erec(34, struct.pack('<i', -1)),
      blt(81, 125, 55, 30, 20, 2, 2, quad_rows), blt(76, 125, 78, 30, 18, 30, 18, halves),
      erec(21, struct.pack('<I', 4)), blt(77, 165, 55, 30, 40, 2, 2, quad_rows),  # smooth stretching (halftone)
    ]
# Each of these first paints the picture white without a pen.
def cleared(): return [erec(39, struct.pack('<IIII', 5, 0, 0xFFFFFF, 0)), erec(37, struct.pack('<I', 5)),
                       erec(37, struct.pack('<I', 0x80000008)), erec(43, struct.pack('<4i', 0, 0, 200, 100)),
                       erec(37, struct.pack('<I', 0x80000000)), erec(40, struct.pack('<I', 5))]
def brush(index, colour): return [erec(39, struct.pack('<IIII', index, 0, colour, 0)), erec(37, struct.pack('<I', index))]
def figures16(kind, *figures):
    points = b''.join(struct.pack('<hh', *q) for f in figures for q in f)
    if kind in (86, 87): return erec(kind, struct.pack('<4iI', 0, 0, 0, 0, len(figures[0])) + points)
    counts = b''.join(struct.pack('<I', len(f)) for f in figures)
    return erec(kind, struct.pack('<4iII', 0, 0, 0, 0, len(figures), sum(len(f) for f in figures)) + counts + points)
def geometric_pen(index, style, width):
    return [erec(95, struct.pack('<IIIIIIIIIII', index, 0, 0, 0, 0, 0x10000 | style, width, 0, 0, 0, 0)),
            erec(37, struct.pack('<I', index))]
# "winding": the winding fill mode, yellow without a pen: a pentagram on the left, two
# nested squares running the same way on the right; both solid, no holes.
if 'winding' in extra:
    recs += cleared() + [erec(19, struct.pack('<I', 2))] + brush(5, 0x00FFFF) + [
        figures16(86, [(50, 5), (76, 86), (7, 36), (93, 36), (24, 86)]),
        figures16(8 + 83, [(110, 10), (190, 10), (190, 90), (110, 90)], [(130, 30), (170, 30), (170, 70), (130, 70)])]
# "clockwise": the clockwise arc direction, then a blue pie on the left from the ray to
# the right to the ray upwards: three quarters of the circle, the upper right one empty.
if 'clockwise' in extra:
    recs += cleared() + [erec(57, struct.pack('<I', 2))] + brush(5, 0xFF0000) + [
        erec(47, struct.pack('<4i', 0, 0, 100, 100) + struct.pack('<4i', 100, 50, 50, 0))]
# "flipped": the logical y axis turned upwards (an anisotropic mapping with a negative
# window extent), then a blue pie on the left from the ray to the right to the ray upwards
# on the device: counter-clockwise there, the upper right quarter alone; and after the
# clockwise arc direction, a red pie on the right between the same rays: the other three
# quarters.
if 'flipped' in extra:
    recs += cleared() + [erec(17, struct.pack('<I', 8)), erec(9, struct.pack('<ii', 200, -100)),
                         erec(11, struct.pack('<ii', 200, 100)), erec(10, struct.pack('<ii', 0, 100))] + \
        brush(6, 0xFF0000) + [erec(47, struct.pack('<4i', 0, 0, 100, 100) + struct.pack('<4i', 100, 50, 50, 100)),
                              erec(57, struct.pack('<I', 2))] + \
        brush(7, 0x0000FF) + [erec(47, struct.pack('<4i', 100, 0, 200, 100) + struct.pack('<4i', 200, 50, 150, 100))]
# "arcs": a black three-pixel pen; from (10, 90) a line to the start of an arc-to, the upper
# right quarter of the circle in (10, 10, 90, 90); from (110, 90) a line to the start of an
# angle arc around (150, 50), radius 30, from 0 degrees sweeping 180.
if 'arcs' in extra:
    recs += cleared() + [erec(38, struct.pack('<IIiiI', 6, 0, 3, 0, 0)), erec(37, struct.pack('<I', 6)),
                         erec(27, struct.pack('<ii', 10, 90)),
                         erec(55, struct.pack('<4i', 10, 10, 90, 90) + struct.pack('<4i', 90, 50, 50, 10)),
                         erec(27, struct.pack('<ii', 110, 90)),
                         erec(41, struct.pack('<iiIff', 150, 50, 30, 0, 180))]
# "caps": black pens eight pixels wide: flat ends and mitred joins for a line from x 10 to
# 40 at y 20 and for a bend at (100, 50); square ends and bevelled joins for a line from
# x 10 to 40 at y 50 and for a bend at (170, 60).
if 'caps' in extra:
    recs += cleared() + geometric_pen(6, 0x0200 | 0x2000, 8) + [
        figures16(87, [(10, 20), (40, 20)]), figures16(87, [(60, 90), (100, 50), (140, 90)])] + \
        geometric_pen(7, 0x0100 | 0x1000, 8) + [
        figures16(87, [(10, 50), (40, 50)]), figures16(87, [(145, 85), (170, 60), (195, 85)])]
# "invert": a red picture; the left half inverted by a bit-block transfer without a bitmap
# (destination inverted), the right half combined with a blue brush by exclusive or.
if 'invert' in extra:
    def patblt(x, y, w, h, rop):
        return erec(76, struct.pack('<4i', 0, 0, 0, 0) + struct.pack('<iiiiIii', x, y, w, h, rop, 0, 0) +
                    struct.pack('<6f', 1, 0, 0, 1, 0, 0) + struct.pack('<IIIIII', 0, 0, 0, 0, 0, 0))
    recs += cleared() + brush(5, 0x0000FF) + [erec(43, struct.pack('<4i', 0, 0, 200, 100)),
                                              patblt(0, 0, 100, 100, 0x00550009)] + \
        brush(6, 0xFF0000) + [patblt(100, 0, 100, 100, 0x005A0049)]
# "bigpattern": a pattern brush of a 1-bit 2048 x 2048 bitmap of black and white columns
# (half a megabyte, 12 MiB in 24-bit colour) filling the picture 64 times without a pen.
if 'bigpattern' in extra:
    info = struct.pack('<IiiHHIIiiII', 40, 2048, 2048, 1, 1, 0, 0, 0, 0, 2, 0) + bytes([0, 0, 0, 0, 255, 255, 255, 0])
    bits = bytes([0xF0]) * (2048 * 2048 // 8)
    recs += [erec(94, struct.pack('<IIIIII', 5, 0, 32, len(info), 32 + len(info), len(bits)) + info + bits),
             erec(37, struct.pack('<I', 5)), erec(37, struct.pack('<I', 0x80000008))]
    recs += [erec(43, struct.pack('<4i', 0, 0, 201, 101))] * 64
# "deepsaves": a clip region of 1000 separate one-pixel cells, then 20000 times a saved
# state followed by a change of the clip (a rectangle left out between the cells), each
# one nested in the last.
if 'deepsaves' in extra:
    cells = [(4 * i, 5 * j) for j in range(20) for i in range(50)]
    rgn = struct.pack('<IIII4i', 32, 1, len(cells), 16 * len(cells), 0, 0, 199, 99)
    rgn += b''.join(struct.pack('<4i', x, y, x + 1, y + 1) for x, y in cells)
    recs += [erec(75, struct.pack('<II', len(rgn), 5) + rgn)]
    recs += [erec(33, b''), erec(29, struct.pack('<4i', 2, 2, 3, 3))] * 20000
# "cells": a region of 1000 cells of 2 x 2 pixels, 4 apart across and 5 down, then the
# picture painted black; "xorcells": the picture 384 x 192 pixels and the 36864 pixels
# whose x + y is even flipped out of the clip (exclusive or), then painted black.
if 'cells' in extra:
    cells = [(4 * i, 5 * j) for j in range(20) for i in range(50)]
    rgn = struct.pack('<IIII4i', 32, 1, len(cells), 16 * len(cells), 0, 0, 200, 100)
    rgn += b''.join(struct.pack('<4i', x, y, x + 2, y + 2) for x, y in cells)
    recs += [erec(75, struct.pack('<II', len(rgn), 5) + rgn)] + black_box()
if 'xorcells' in extra:
    cells = [(x, y) for y in range(192) for x in range(y % 2, 384, 2)]
    rgn = struct.pack('<IIII4i', 32, 1, len(cells), 16 * len(cells), 0, 0, 384, 192)
    rgn += b''.join(struct.pack('<4i', x, y, x + 1, y + 1) for x, y in cells)
    recs += [erec(75, struct.pack('<II', len(rgn), 3) + rgn), erec(39, struct.pack('<IIII', 5, 0, 0, 0)),
             erec(37, struct.pack('<I', 5)), erec(43, struct.pack('<4i', 0, 0, 384, 192))]
# "hugehatch": four transparent hatched rectangles (cross, diagonal cross, falling and
# rising diagonals) in blue, reaching 2^26 pixels past the picture on every side.
if 'hugehatch' in extra:
    far = 1 << 26
    recs += [erec(18, struct.pack('<I', 1))]
    for index, style in ((5, 4), (6, 5), (7, 2), (5, 3)):
        recs += [erec(40, struct.pack('<I', index)), erec(39, struct.pack('<IIII', index, 2, 0xFF0000, style)),
                 erec(37, struct.pack('<I', index)), erec(43, struct.pack('<4i', -far, -far, far, far))]
# "widebitmap": a 2 x 2 red bitmap stretched over 2400 x 2200 pixels from (-1000, -1000);
# "widepattern": a black and blue striped pattern brush filling the same rectangle.
if 'widebitmap' in extra:
    info = struct.pack('<IiiHHIIiiII', 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0)
    bits = bytes([0, 0, 255, 0, 0, 255, 0, 0]) * 2
    recs += [erec(81, struct.pack('<4i', 0, 0, 0, 0) + struct.pack('<iiiiiiIIIIIIii', -1000, -1000, 0, 0, 2, 2, 80, 40, 120,
                                                                  len(bits), 0, 0x00CC0020, 2400, 2200) + info + bits)]
if 'widepattern' in extra:
    info = struct.pack('<IiiHHIIiiII', 40, 8, 8, 1, 24, 0, 192, 0, 0, 0, 0)
    bits = (bytes([255, 0, 0] * 8) * 4) + bytes(24 * 4)  # rows bottom first
    recs += [erec(94, struct.pack('<IIIIII', 5, 0, 32, 40, 72, len(bits)) + info + bits),
             erec(37, struct.pack('<I', 5)), erec(37, struct.pack('<I', 0x80000008)),
             erec(43, struct.pack('<4i', -1000, -1000, 1400, 1200))]
# "huge": the picture painted black by a rectangle 2^26 pixels past it on every side;
# with "frame2" the frame is 2 x 1 pixels, so that drawing the picture scales these
# coordinates far past an integer.
if 'huge' in extra:
    far = 1 << 26
    recs += [erec(39, struct.pack('<IIII', 5, 0, 0, 0)), erec(37, struct.pack('<I', 5)),
             erec(43, struct.pack('<4i', -far, -far, far, far))]
recs.append(erec(14, struct.pack('<III', 0, 16, 20)))
body = b''.join(recs)
nbytes = 108 + len(body)
# "frame<N>": the header declares a frame N pixels wide and half as tall (at 96 per inch)
# around the same drawing.
frame = (5291, 2645)
bounds = (199, 99)
if 'xorcells' in extra: frame, bounds = (10160, 5080), (383, 191)
for word in extra:
    if word.startswith('frame'): frame = (int(word[5:]) * 2540 // 96, int(word[5:]) * 2540 // 192)
hdr = struct.pack('<II4i4iIIIIHHIIIiiii', 1, 108, 0, 0, bounds[0], bounds[1], 0, 0, frame[0], frame[1], 0x464D4520, 0x10000, nbytes, len(recs) + 1, 8, 0, 0, 0, 0, 1920, 1080, 508, 286)
hdr += struct.pack('<IIIii', 0, 0, 0, 508000, 286000)  # pixel format, OpenGL, micrometres
open(out + '.emf', 'wb').write(hdr[:108] + body)
