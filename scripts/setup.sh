#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Idempotent: apt runs only when something is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build ccache g++ pkg-config
  # tests, fuzzing and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev python3
  # the C client the row-fetch benchmark compares against; the client-library back end's
  # structure layouts, and the embedded server its back end loads
  libmariadb-dev libmariadbd19
  # SQLite: the record-store benchmark's reference and the provider tests' stand-in server
  libsqlite3-dev
  # the interpreter the script benchmark compares against
  liblua5.4-dev
  # the PDF library the day-report benchmark compares against
  python3-reportlab
  # mail submission (platform/mail) and the mail server its tests talk to
  libcurl4-openssl-dev python3-aiosmtpd
  # runtime libraries
  libicu-dev zlib1g-dev libssl-dev libssl3 openssl tzdata
  # drawing, fonts and pictures (platform/graphics)
  libcairo2-dev libpixman-1-dev libfontconfig-dev libfreetype-dev libharfbuzz-dev
  libjpeg62-turbo-dev libpng-dev libgif-dev
  fonts-liberation2 fonts-dejavu-core fonts-wine
  # the private database server of scripts/dbserver.sh
  mariadb-server mariadb-client
  # checkers, oracles and peers used by tests
  libxml2-utils sqlite3 tinyproxy-bin microsocks dante-server
  # zlib-flate, the outside inflater of the compressed-stream tests, and the PDF checker
  qpdf
  # PDF readers the PDF writer's tests check their files with (pdffonts, pdftotext, mutool, gs)
  poppler-utils mupdf-tools ghostscript
  # the XML parser the report XML benchmark compares against
  libxml2-dev
  # reference tools the graphics tests compare against
  libharfbuzz-bin python3-pil python3-fonttools imagemagick
  # metafile readers and the SVG renderer the metafile tests compare against
  libwmf-bin emf2svg librsvg2-bin
  # an outside metafile writer: PostScript drawings written as EMF, compared with
  # ghostscript's raster of the same drawing
  pstoedit
  # an outside writer of hatched brushes: SVG drawings exported as EMF and WMF, compared
  # with its own PNG export of the same drawing
  inkscape
  # readers of the packed font subsets (ttx, ftdump)
  fonttools freetype2-demos
  # windows (platform/ui/gtk) and the window tests under a virtual display
  libgtk-3-dev xvfb x11-apps x11-utils xdotool xauth xclip
  # a window manager the window tests start on the virtual display, to maximize and restore
  openbox
  # printers and print jobs (platform/print), and the private scheduler with a PDF-writing
  # queue its tests print on
  libcups2-dev cups cups-ipp-utils printer-driver-cups-pdf
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
