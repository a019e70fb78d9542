#!/usr/bin/env python3
"""The who-ordered-what day report of bench/BenchDayReport.h built with reportlab, the
peer of bench/report_day_pdf: the same 10,000 order lines made in memory, the same bands
(title, a header per person and time slot, a line per dish, the totals, the page number)
at the same places, in Liberation Sans embedded as a TrueType subset, written to a PDF in
memory. Prints one line: the median milliseconds of the rounds, the pages and the bytes.
The fonts are registered before the clock starts, as the engine's font cache outlives a
report."""

import argparse
import io
import statistics
import sys
import time

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

LINES = 10000
PERSONS = 300

FIRST = ["Ana", "Ion", "Ștefan", "Mărioara", "Țică", "Elena", "Radu", "Ioana", "Vlad", "Irina", "Cătălin",
         "Bianca", "Sorin", "Oana", "Tudor"]
LAST = ["Popescu", "Țăranu", "Ilie", "Dumitrașcu", "Bălan", "Mureșan", "Stănescu", "Roșu", "Munteanu", "Căpraru",
        "Șerban", "Lazăr", "Neagu", "Vâlcu", "Pîrvu", "Ionescu", "Tănase", "Grădinaru", "Florea", "Olteanu"]
BASES = ["Ciorbă de burtă", "Sarmale cu mămăligă", "Plăcintă cu brânză", "Șnițel de pui", "Tocăniță",
         "Salată de varză", "Papanași", "Pilaf"]
SIDES = ["", " cu smântână", " și pâine", " (porție mică)", " de casă"]
SLOTS = ["11:00-11:20", "11:30-11:50", "12:00-12:20", "12:30-12:50"]


def order_lines():
    """The rows as orderLines() makes them: (slot, name, person, dish, price, count, value)."""
    lines = []
    for p in range(PERSONS):
        name = FIRST[p % 15] + " " + LAST[(p // 15) % 20]
        dishes = 34 if p < LINES - 33 * PERSONS else 33
        for k in range(dishes):
            code = (p * 7 + k) % 40
            slot = (p + 1) % 4 if k % 3 == 2 else p % 4
            lines.append((SLOTS[slot], name, p + 1, BASES[code % 8] + SIDES[code // 8], code, 1 + k % 3))
    lines.sort(key=lambda line: line[:4])
    rows = []
    for slot, name, person, dish, code, count in lines:
        price = 4.5 + (code % 17) * 1.25
        rows.append((slot, name, person, dish, price, count, price * count))
    return rows


def number(value):
    return ("%.2f" % value).rstrip("0").rstrip(".")


# Places in the report's pixels (96 dpi) from the page's printable corner; the canvas works
# in points from the bottom left of an A4 sheet with margins of 10 mm.
PT = 0.75
MARGIN = 10 / 25.4 * 72
PAGE_W, PAGE_H = 595.28, 841.89
PRINTABLE_H = PAGE_H - 2 * MARGIN
FOOTER_H = 22.68 * PT


def build(rows, out):
    pdf = canvas.Canvas(out, pagesize=(PAGE_W, PAGE_H), pageCompression=1)
    pdf.setLineWidth(0.75)
    state = {"top": 0.0, "page": 1}

    def text(left, top, width, height_px, value, bold=False, right=False):
        size = height_px * PT
        pdf.setFont("LiberationSans-Bold" if bold else "LiberationSans", size)
        x = MARGIN + (left + 2) * PT
        y = PAGE_H - MARGIN - (state["top"] + top + 1 + 1.15 * height_px * 0.8) * PT
        if right:
            pdf.drawRightString(MARGIN + (left + width - 2) * PT, y, value)
        else:
            pdf.drawString(x, y, value)

    def rule(top):
        y = PAGE_H - MARGIN - (state["top"] + top) * PT
        pdf.line(MARGIN, y, MARGIN + 729.45 * PT, y)

    def footer():
        saved = state["top"]
        state["top"] = (PRINTABLE_H - FOOTER_H) / PT
        text(634.96, 0, 83.15, 13, str(state["page"]), right=True)
        state["top"] = saved

    def band(height):
        """Room for a band of that height: a new page when it does not fit."""
        if (state["top"] + height) * PT > PRINTABLE_H - FOOTER_H:
            footer()
            pdf.showPage()
            state["page"] += 1
            state["top"] = 0.0

    day = "04.12.2026"
    band(71.81)
    text(158.74, 3.78, 241.89, 11, "Raport comenzi 'cine-ce'/'online' ptr data de : ")
    text(400.63, 3.78, 120.94, 13, day, bold=True)
    rule(26.46)
    rule(52.91)
    text(86.93, 30.24, 328.82, 13, "Denumire")
    text(453.54, 30.24, 37.8, 13, "Seria", right=True)
    text(551.81, 30.24, 37.8, 13, "Pret", right=True)
    text(589.61, 30.24, 56.69, 13, "Cantitate", right=True)
    text(650.08, 30.24, 68.03, 13, "Valoare", right=True)
    state["top"] += 71.81

    group = None
    total = 0.0
    for slot, name, person, dish, price, count, value in rows:
        if (person, slot) != group:
            if group is not None:
                band(11.34)
                state["top"] += 11.34
            group = (person, slot)
            band(22.68)
            text(3.78, 0, 411.97, 13, name, bold=True)
            text(419.53, 0, 75.59, 13, slot, bold=True)
            state["top"] += 22.68
        band(26.46)
        text(18.9, 0, 396.85, 13, dish)
        text(419.53, 0, 75.59, 13, slot, bold=True)
        text(544.25, 0, 45.36, 13, number(price), right=True)
        text(604.72, 0, 41.58, 13, str(count), bold=True, right=True)
        text(650.08, 0, 68.03, 13, number(value), right=True)
        state["top"] += 26.46
        total += value
    band(11.34)
    state["top"] += 11.34
    band(49.13)
    rule(18.9)
    text(86.93, 22.68, 117.17, 13, "Total persoane =")
    text(204.09, 22.68, 94.49, 13, str(PERSONS))
    text(502.68, 26.46, 94.49, 13, "Total suma =")
    text(597.17, 26.46, 120.94, 13, number(total), bold=True, right=True)
    footer()
    pdf.showPage()
    pdf.save()
    return state["page"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--regular", default="/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf")
    parser.add_argument("--bold", default="/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf")
    args = parser.parse_args()
    pdfmetrics.registerFont(TTFont("LiberationSans", args.regular))
    pdfmetrics.registerFont(TTFont("LiberationSans-Bold", args.bold))
    # The rows are in memory before the clock starts, as the engine's memory dataset is.
    rows = order_lines()
    times = []
    pages = size = 0
    for _ in range(max(args.rounds, 1)):
        start = time.perf_counter()
        out = io.BytesIO()
        pages = build(rows, out)
        size = out.tell()
        times.append((time.perf_counter() - start) * 1000)
    print("%.3f %d %d" % (statistics.median(times), pages, size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
