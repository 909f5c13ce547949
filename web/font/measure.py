# SPDX-License-Identifier: MIT
# Prints, as JSON, what the page's font build checks in each cut font and
# what it names in the page: its copyright and version, its units per em
# and, for each code point of its character map, the advance of the glyph
# drawn for it. WOFF2 needs brotli to be read.
#
#   python3 measure.py FONT...

import json
import sys

from fontTools.ttLib import TTFont


def measure(path):
    font = TTFont(path)
    metrics = font["hmtx"].metrics
    cmap = font.getBestCmap()
    return {
        "copyright": font["name"].getDebugName(0),
        "version": font["name"].getDebugName(5),
        "unitsPerEm": font["head"].unitsPerEm,
        "advances": {code: metrics[name][0] for code, name in cmap.items()},
    }


json.dump([measure(path) for path in sys.argv[1:]], sys.stdout)
