#!/usr/bin/python3
"""Generates paragraphs and wraps them the way the report layout must: advances from the
fonts' hmtx tables rounded half to even at the layout em (600 units per inch), character
spacing added to each, and the greedy rule of the layout engine (no tags, no hyphenation).

usage: wrap_oracle.py SEED COUNT NAME=FONTFILE...
Prints per case a line "C<TAB>name<TAB>points<TAB>width<TAB>spacing<TAB>gap<TAB>paragraphs
joined by |" followed by one "L<TAB>flags<TAB>text" line per laid-out line.
"""
import random
import sys
from fontTools.ttLib import TTFont

LAYOUT_PPI, REPORT_PPI = 600, 96
K = LAYOUT_PPI / REPORT_PPI

WORDS = ("ciorbă de perișoare cu smântână și pâine tărănească friptură mămăligă brânză "
         "salată de vinete zacuscă sărmăluțe în foi de viță piure de cartofi ștrudel cu mere "
         "plăcintă cu dovleac pește la grătar tocăniță de ciuperci fasole bătută ÎNGHEȚATĂ "
         "Țuică Șnițel meniul zilei").split()
LETTERS = "abcdefghijklmnopqrstuvwxyzăâîșțĂÂÎȘȚ"


def half_even(units, em, upem):
    q, r = divmod(units * em, upem)
    if 2 * r > upem or (2 * r == upem and q % 2 == 1):
        q += 1
    return q


class Face:
    def __init__(self, path):
        font = TTFont(path)
        self.upem = font["head"].unitsPerEm
        self.cmap = font.getBestCmap()
        self.hmtx = font["hmtx"].metrics
        self.order = font.getGlyphOrder()

    def advance(self, ch, em):
        glyph = self.cmap.get(ord(ch), self.order[0])
        return half_even(self.hmtx[glyph][0], em, self.upem)


def wrap(s, face, em, full, first, spacing):
    n = len(s)
    if n <= 1:
        return [s]
    a, total = [], 0
    for ch in s:
        total += face.advance(ch, em) + spacing
        a.append(total)
    if total < first:
        return [s]
    lines = []
    start = brk = 1
    base, avail = 0, first
    i = 1
    while i <= n:
        if s[i - 1] == " ":
            brk = i
        if a[i - 1] - base > avail:
            if brk != start:
                lines.append(s[start - 1:brk - 1])
            elif i == start:
                lines.append(s[start - 1])
            else:
                lines.append(s[start - 1:i - 1])
                brk = i - 1
            base = a[brk - 1]
            i = brk
            start = brk + 1
            brk = start
            avail = full
        i += 1
    if start <= n:
        lines.append(s[start - 1:])
    return lines


def layout(paragraphs, face, points, width, spacing, gap):
    em = round(points * LAYOUT_PPI / 72)
    out = []
    for p in paragraphs:
        p = p or " "
        full = round(K * width)
        first = round(K * (width - gap))
        lines = wrap(p, face, em, full, first, round(K * spacing))
        flags = [0] * len(lines)
        flags[0] |= 1
        flags[-1] |= 2
        out += list(zip(flags, lines))
    return out


def paragraph(rng):
    parts = []
    if rng.random() < 0.1:
        parts.append(" " * rng.randint(1, 3))
    for _ in range(rng.randint(0, 30)):
        r = rng.random()
        if r < 0.12:
            parts.append("".join(rng.choice(LETTERS) for _ in range(rng.randint(12, 45))))
        else:
            parts.append(rng.choice(WORDS))
        parts.append(" " * (rng.randint(2, 5) if rng.random() < 0.1 else 1))
    return "".join(parts).rstrip(" ") if rng.random() < 0.8 else "".join(parts)


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    faces = {}
    for arg in sys.argv[3:]:
        name, path = arg.split("=", 1)
        faces[name] = Face(path)
    rng = random.Random(seed)
    # The day report's dish column, 389.29 pixels wide: its text rectangle is Round(389.29)
    # less the text object's insets of 2 on each side, plus 1.
    cases = [("Arial", 10, 386, 0, 0,
              ["Ciorbă rădăuțeană cu piept de pui, smântână și ardei iute, servită cu mămăligă caldă"])]
    for _ in range(count):
        name = rng.choice(sorted(faces))
        cases.append((name, rng.choice([8, 10, 12]), rng.randint(40, 700), rng.choice([0, 1.5]),
                      rng.choice([0, 0, 4, 10]), [paragraph(rng) for _ in range(rng.randint(1, 3))]))
    out = sys.stdout
    for name, points, width, spacing, gap, paragraphs in cases:
        out.write(f"C\t{name}\t{points}\t{width}\t{spacing}\t{gap}\t{'|'.join(paragraphs)}\n")
        for flags, line in layout(paragraphs, faces[name], points, width, spacing, gap):
            out.write(f"L\t{flags}\t{line}\n")


main()
