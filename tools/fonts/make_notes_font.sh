#!/usr/bin/env bash
# The notes application's font: DejaVu Sans (Debian's fonts-dejavu-core) cut
# down with fontTools (Debian's python3-fonttools) to the characters the
# application draws: Basic Latin, Latin-1, Latin Extended-A, the general
# punctuation, the euro sign and U+2691 (a reminder's flag); no hinting
# (DirectWrite renders it smoothed). Writes package/notes/res/NotesFont.ttf.
#   tools/fonts/make_notes_font.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
/usr/bin/python3 -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
    --unicodes="U+0020-007E,U+00A0-017F,U+2010-2027,U+2030-203A,U+20AC,U+2122,U+2691" \
    --layout-features='kern,liga,ccmp,locl,mark,mkmk' --no-hinting --desubroutinize \
    --name-IDs='*' --name-languages='*' --notdef-outline \
    --output-file="$root/package/notes/res/NotesFont.ttf"
