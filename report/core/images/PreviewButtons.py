"""Draws the preview tool-bar images (28 cells of 16 x 16, olive background as the
transparent colour) and writes them as the image resource the report engine unpacks: a
gzip member holding a 24-bit BMP, whose time field carries the Adler-32 of the BMP, most
significant byte first. Usage: PreviewButtons.py <output.cpp>"""

import struct
import sys
import zlib

CELL, COUNT = 16, 28
OLIVE = (128, 128, 0)
BLACK, WHITE, GREY, DARK = (0, 0, 0), (255, 255, 255), (192, 192, 192), (96, 96, 96)
BLUE, NAVY, RED, GREEN, YELLOW = (40, 90, 200), (0, 0, 128), (200, 30, 30), (30, 150, 50), (240, 200, 40)

pixels = [[OLIVE] * (CELL * COUNT) for _ in range(CELL)]


class Cell:
    def __init__(self, index):
        self.left = index * CELL

    def dot(self, x, y, colour):
        if 0 <= x < CELL and 0 <= y < CELL:
            pixels[y][self.left + x] = colour

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, colour)

    def box(self, x0, y0, x1, y1, outline, inside=None):
        if inside is not None:
            self.fill(x0, y0, x1, y1, inside)
        for x in range(x0, x1 + 1):
            self.dot(x, y0, outline)
            self.dot(x, y1, outline)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, outline)
            self.dot(x1, y, outline)

    def line(self, x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.dot(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour)

    def triangle(self, tip_x, y_mid, half, direction, colour):
        # A solid arrow head pointing left (-1) or right (+1).
        for i in range(half + 1):
            self.line(tip_x - direction * i, y_mid - i, tip_x - direction * i, y_mid + i, colour)

    def page(self, x0=3, y0=1, x1=12, y1=14):
        self.box(x0, y0, x1, y1, DARK, WHITE)
        for y in range(y0 + 3, y1 - 1, 2):
            self.line(x0 + 2, y, x1 - 2, y, GREY)

    def lens(self, cx=6, cy=6):
        for x, y in ((cx - 1, cy - 3), (cx, cy - 3), (cx + 1, cy - 3), (cx - 1, cy + 3), (cx, cy + 3), (cx + 1, cy + 3),
                     (cx - 3, cy - 1), (cx - 3, cy), (cx - 3, cy + 1), (cx + 3, cy - 1), (cx + 3, cy), (cx + 3, cy + 1),
                     (cx - 2, cy - 2), (cx + 2, cy - 2), (cx - 2, cy + 2), (cx + 2, cy + 2)):
            self.dot(x, y, NAVY)
        self.fill(cx - 2, cy - 1, cx + 2, cy + 1, WHITE)
        self.fill(cx - 1, cy - 2, cx + 1, cy + 2, WHITE)
        self.line(cx + 3, cy + 3, cx + 7, cy + 7, DARK)
        self.line(cx + 4, cy + 3, cx + 8, cy + 7, DARK)


def draw():
    c = Cell(0)  # open: a folder
    c.box(1, 4, 14, 13, DARK, YELLOW)
    c.fill(2, 3, 6, 4, YELLOW)
    c = Cell(1)  # save: a disk
    c.box(2, 2, 13, 13, NAVY, BLUE)
    c.fill(5, 2, 10, 6, WHITE)
    c.fill(5, 9, 10, 13, GREY)
    c = Cell(2)  # print: a printer
    c.box(4, 1, 11, 6, DARK, WHITE)
    c.box(1, 6, 14, 11, DARK, GREY)
    c.box(4, 10, 11, 14, DARK, WHITE)
    c.dot(12, 8, GREEN)
    c = Cell(3)  # copy: two pages
    c.page(1, 1, 9, 11)
    c.page(6, 4, 14, 14)
    Cell(4).lens()  # find
    c = Cell(5)  # thumbnails: four small pages
    for x, y in ((1, 1), (8, 1), (1, 8), (8, 8)):
        c.box(x, y, x + 6, y + 6, DARK, WHITE)
    c = Cell(6)  # paste: a clipboard
    c.box(2, 2, 13, 14, DARK, YELLOW)
    c.box(5, 1, 10, 3, DARK, GREY)
    c.page(5, 5, 12, 13)
    c = Cell(7)  # page settings: a page with a margin frame
    c.page()
    c.box(5, 3, 10, 12, BLUE)
    c = Cell(8)  # first
    c.fill(3, 3, 4, 12, NAVY)
    c.triangle(5, 7, 5, -1, NAVY)
    c = Cell(9)  # prior
    c.triangle(5, 7, 5, -1, NAVY)
    c = Cell(10)  # next
    c.triangle(10, 7, 5, 1, NAVY)
    c = Cell(11)  # last
    c.triangle(10, 7, 5, 1, NAVY)
    c.fill(11, 3, 12, 12, NAVY)
    c = Cell(12)  # outline: a tree
    c.line(3, 2, 3, 13, DARK)
    for y in (3, 8, 13):
        c.line(3, y, 6, y, DARK)
        c.box(7, y - 1, 13, y + 1, NAVY, BLUE)
    c = Cell(13)  # collapse: a box with minus
    c.box(3, 3, 12, 12, DARK, WHITE)
    c.line(5, 7, 10, 7, BLACK)
    c = Cell(14)  # expand: a box with plus
    c.box(3, 3, 12, 12, DARK, WHITE)
    c.line(5, 7, 10, 7, BLACK)
    c.line(7, 5, 7, 10, BLACK)
    c = Cell(15)  # zoom in
    c.lens()
    c.line(5, 6, 7, 6, BLACK)
    c.line(6, 5, 6, 7, BLACK)
    c = Cell(16)  # zoom out
    c.lens()
    c.line(5, 6, 7, 6, BLACK)
    Cell(17).page()  # a report: the tab image
    c = Cell(18)  # one page
    c.page(4, 1, 11, 14)
    c = Cell(19)  # two pages side by side
    c.page(0, 2, 7, 13)
    c.page(8, 2, 15, 13)
    c = Cell(20)  # page width: a page with arrows to its sides
    c.page(4, 1, 11, 14)
    c.line(1, 7, 14, 7, RED)
    c = Cell(21)  # edit: a pencil over a page
    c.page()
    c.line(5, 13, 13, 5, RED)
    c.line(6, 13, 14, 5, RED)
    c.dot(4, 14, BLACK)
    c = Cell(22)  # full screen: four corners
    for x, y, dx, dy in ((1, 1, 1, 1), (14, 1, -1, 1), (1, 14, 1, -1), (14, 14, -1, -1)):
        c.line(x, y, x + 4 * dx, y, NAVY)
        c.line(x, y, x, y + 4 * dy, NAVY)
    c.box(5, 5, 10, 10, DARK, WHITE)
    c = Cell(23)  # e-mail: an envelope
    c.box(1, 3, 14, 12, DARK, WHITE)
    c.line(1, 3, 7, 8, DARK)
    c.line(14, 3, 8, 8, DARK)
    c = Cell(24)  # PDF: a page with a red band
    c.page()
    c.fill(3, 9, 12, 12, RED)
    c = Cell(25)  # highlight: a marker stroke
    c.fill(2, 10, 13, 13, YELLOW)
    c.line(4, 9, 11, 2, DARK)
    c.line(5, 9, 12, 2, DARK)
    c = Cell(26)  # export: a page with an arrow out
    c.page(1, 1, 9, 14)
    c.line(7, 8, 14, 8, GREEN)
    c.triangle(14, 8, 3, 1, GREEN)
    c = Cell(27)  # close: a cross
    c.line(3, 3, 12, 12, RED)
    c.line(4, 3, 13, 12, RED)
    c.line(12, 3, 3, 12, RED)
    c.line(13, 3, 4, 12, RED)


def bmp():
    width, height = CELL * COUNT, CELL
    rows = b"".join(bytes(v for (r, g, b) in pixels[y] for v in (b, g, r)) for y in range(height - 1, -1, -1))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 3780, 3780, 0, 0)
    return header + info + rows


def gzip_member(data, name):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    deflated = packer.compress(data) + packer.flush()
    head = bytes([0x1F, 0x8B, 8, 8]) + struct.pack(">I", zlib.adler32(data)) + bytes([2, 3]) + name + b"\0"
    return head + deflated + struct.pack("<II", zlib.crc32(data), len(data))


def main():
    draw()
    member = gzip_member(bmp(), b"PreviewButtons.bmp")
    lines = [", ".join(str(b) for b in member[i:i + 24]) for i in range(0, len(member), 24)]
    with open(sys.argv[1], "w") as out:
        out.write("// Generated by report/core/images/PreviewButtons.py; do not edit.\n")
        out.write("#include <cstddef>\n\nnamespace velmora::report {\n\n")
        out.write("extern const unsigned char kPreviewButtonsImage[] = {\n    " + ",\n    ".join(lines) + "};\n")
        out.write("extern const std::size_t kPreviewButtonsImageSize = sizeof(kPreviewButtonsImage);\n\n")
        out.write("}  // namespace velmora::report\n")


main()
