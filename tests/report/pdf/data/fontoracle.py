"""Fixture fonts and answers about font files, computed with fontTools, for the font tests.

Run as: fontoracle.py <command> <arguments...>; each command prints its answer on stdout.
"""
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable
from fontTools.ttLib.ttCollection import TTCollection

LIBERATION = '/usr/share/fonts/truetype/liberation2/LiberationSans-%s.ttf'


def box(pen, width):
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((width - 50, 700))
    pen.lineTo((width - 50, 0))
    pen.closePath()


def tt_box(width):
    pen = TTGlyphPen(None)
    box(pen, width)
    return pen.glyph()


def builder(family, codes, os2_version=4, style='Regular'):
    """A small TrueType font: .notdef and one box glyph per code, widths 300 + 7 * index."""
    names = ['.notdef'] + ['g%d' % i for i in range(len(codes))]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({code: 'g%d' % i for i, code in enumerate(codes)})
    widths = {name: 300 + 7 * i for i, name in enumerate(names)}
    fb.setupGlyf({name: tt_box(widths[name]) for name in names})
    fb.setupHorizontalMetrics({name: (widths[name], 50) for name in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': family, 'styleName': style})
    fb.setupOS2(version=os2_version, sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    return fb


def set_only_subtable(font, platform, encoding, fmt, mapping):
    table = CmapSubtable.newSubtable(fmt)
    table.platformID, table.platEncID, table.language = platform, encoding, 0
    table.cmap = mapping
    font['cmap'].tables = [table]


def cmap_fixture(kind, path):
    codes = [0x41, 0x42, 0x43, 0x45, 0x61, 0x7A, 0xE2, 0x103, 0x219, 0x21B, 0x2014, 0x1F600]
    font = builder('Velmora Cmap ' + kind, codes).font
    mapping = {code: 'g%d' % i for i, code in enumerate(codes)}
    if kind == 'format0':
        set_only_subtable(font, 3, 1, 0, {c: g for c, g in mapping.items() if c < 256})
    elif kind == 'format6':
        set_only_subtable(font, 3, 1, 6, {c: g for c, g in mapping.items() if 0x41 <= c <= 0x7A})
    elif kind == 'format4':
        # Glyph ids out of code order, so the segments need their glyph arrays.
        bmp = {c: g for c, g in mapping.items() if c <= 0xFFFF}
        bmp[0x44] = 'g3'
        bmp[0x46] = 'g0'
        set_only_subtable(font, 3, 1, 4, bmp)
    elif kind == 'format12':
        set_only_subtable(font, 3, 10, 12, mapping)
    elif kind == 'symbol':
        set_only_subtable(font, 3, 0, 4, {0xF000 + c: g for c, g in mapping.items() if c < 0x100})
    elif kind == 'format2':
        set_only_subtable(font, 3, 1, 2, {c: g for c, g in mapping.items() if c < 0x80})
    font.save(path)
    saved = TTFont(path)
    for code, name in sorted(saved['cmap'].tables[0].cmap.items()):
        print(code, saved.getGlyphID(name))


def small_fixture(kind, path):
    if kind == 'shortloca':
        fb = builder('Velmora Short Loca', [0x41, 0x42, 0x43, 0x44])
    elif kind == 'os2v5':
        fb = builder('Velmora OS2 Five', [0x41, 0x42], os2_version=5)
        fb.font['OS/2'].usLowerOpticalPointSize = 8 * 20
        fb.font['OS/2'].usUpperOpticalPointSize = 72 * 20
    elif kind == 'skipfamily':
        fb = builder('Roboto Cn', [0x41, 0x42])
    elif kind == 'nameshs':
        fb = builder('Velmora \u0218ea\u021b', [0x41])
    fb.save(path)
    font = TTFont(path)
    print(font['head'].indexToLocFormat, font['OS/2'].version, font['name'].getDebugName(1))


def cff_fixture(path):
    names = ['.notdef', 'A']
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x41: 'A'})
    charstrings = {}
    for name in names:
        pen = T2CharStringPen(500, None)
        box(pen, 500)
        charstrings[name] = pen.getCharString()
    fb.setupCFF('VelmoraCff-Regular', {'FullName': 'Velmora Cff'}, charstrings, {})
    fb.setupHorizontalMetrics({name: (500, 50) for name in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Velmora Cff', 'styleName': 'Regular'})
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)


def collection(path):
    c = TTCollection()
    c.fonts = [TTFont(LIBERATION % style) for style in ('Regular', 'Bold', 'Italic', 'BoldItalic')]
    c.save(path)


def signed_copy(path):
    """Liberation Sans with a DSIG and an hdmx table added."""
    font = TTFont(LIBERATION % 'Regular')
    dsig = newTable('DSIG')
    dsig.ulVersion, dsig.usFlag, dsig.usNumSigs, dsig.signatureRecords = 1, 0, 0, []
    font['DSIG'] = dsig
    hdmx = newTable('hdmx')
    hdmx.hdmx = {12: {name: 6 for name in font.getGlyphOrder()}}
    font['hdmx'] = hdmx
    font.save(path)
    print(len(TTFont(path).reader.tables))


def glyphs_of(path, text):
    """Glyph ids of the characters, and of a nested composite if the font has one."""
    font = TTFont(path)
    cmap = font.getBestCmap()
    print(' '.join(str(font.getGlyphID(cmap[ord(c)])) for c in text if ord(c) in cmap))


def widths(path):
    font = TTFont(path)
    upem = font['head'].unitsPerEm
    hmtx = font['hmtx']
    print(' '.join(str(round(hmtx[name][0] * 1000 / upem)) for name in font.getGlyphOrder()))


def loca_glyf(font):
    reader = font.reader
    head = font['head']
    raw = reader['loca']
    if head.indexToLocFormat == 0:
        offsets = [2 * v for v in struct.unpack('>%dH' % (len(raw) // 2), raw)]
    else:
        offsets = list(struct.unpack('>%dI' % (len(raw) // 4), raw))
    return offsets, reader['glyf']


def check_subset(source, packed, kept):
    """Prints what differs between the packed font and the source for the kept glyph ids."""
    kept = set(int(k) for k in kept.split(',')) if kept else set()
    src = TTFont(source)
    out = TTFont(packed, checkChecksums=2)
    src_loca, src_glyf = loca_glyf(src)
    out_loca, out_glyf = loca_glyf(out)
    problems = []
    if len(src_loca) != len(out_loca):
        problems.append('loca length')
    if out_loca[-1] != len(out_glyf):
        problems.append('last loca %d, glyf %d' % (out_loca[-1], len(out_glyf)))
    for gid in range(len(src_loca) - 1):
        want = src_glyf[src_loca[gid]:src_loca[gid + 1]] if gid in kept else b''
        got = out_glyf[out_loca[gid]:out_loca[gid + 1]]
        if want != got:
            problems.append('glyph %d' % gid)
    for tag in src.reader.keys():
        if tag in ('glyf', 'loca', 'head', 'post', 'DSIG', 'hdmx', 'EBLC', 'EBDT', 'VDMX'):
            continue
        if tag not in out.reader:
            problems.append('missing ' + tag)
        elif src.reader[tag] != out.reader[tag]:
            problems.append('changed ' + tag)
    post = out.reader['post']
    if len(post) != 32 or post[:4] != b'\x00\x03\x00\x00':
        problems.append('post')
    data = open(packed, 'rb').read()
    total = sum(struct.unpack('>%dI' % (len(data) // 4), data[:len(data) // 4 * 4])) & 0xFFFFFFFF
    if len(data) % 4 or total != 0xB1B0AFBA:
        problems.append('file checksum %08X' % total)
    tags = [data[12 + 16 * i:16 + 16 * i] for i in range(struct.unpack('>H', data[4:6])[0])]
    if tags != sorted(tags):
        problems.append('directory order')
    print(' '.join(problems) if problems else 'OK', len(out.reader.tables))


def nested_composite(path):
    """A composite glyph with a composite component, and every glyph it reaches."""
    font = TTFont(path)
    glyf = font['glyf']
    for name in font.getGlyphOrder():
        glyph = glyf[name]
        if glyph.isComposite() and any(glyf[c.glyphName].isComposite() for c in glyph.components):
            reached, todo = set(), [name]
            while todo:
                current = todo.pop()
                reached.add(font.getGlyphID(current))
                if glyf[current].isComposite():
                    todo.extend(c.glyphName for c in glyf[current].components)
            print(font.getGlyphID(name), ' '.join(str(g) for g in sorted(reached)))
            return


def crowded(count, path):
    """A face of count glyphs, near the 65,535 a font can hold: Latin capitals as boxes,
    .notdef a box, the rest empty; no glyph names, to keep the file small."""
    count = int(count)
    codes = list(range(0x41, 0x5B))
    names = ['.notdef'] + ['g%d' % i for i in range(count - 1)]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({code: 'g%d' % i for i, code in enumerate(codes)})
    empty = TTGlyphPen(None).glyph()
    glyphs = {name: empty for name in names}
    for name in ['.notdef'] + ['g%d' % i for i in range(len(codes))]:
        glyphs[name] = tt_box(600)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (600, 50) for name in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Velmora Crowded %d' % count, 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost(keepGlyphNames=False)
    fb.save(path)
    print(len(TTFont(path).getGlyphOrder()))


if __name__ == '__main__':
    command, arguments = sys.argv[1], sys.argv[2:]
    {
        'cmap': cmap_fixture, 'small': small_fixture, 'cff': cff_fixture, 'collection': collection,
        'signed': signed_copy, 'glyphs': glyphs_of, 'widths': widths, 'check': check_subset,
        'nested': nested_composite, 'crowded': crowded,
    }[command](*arguments)
