#!/usr/bin/env python3
"""Writes the interface's colour emoji font: the npm package's Twemoji font
with every emoji sequence also reachable without its U+FE0F selectors.

Chromium drops a variation selector that a font maps to no glyph of its own
before it shapes the text, so a sequence such as 1 U+FE0F U+20E3 (a keycap)
or a gendered ZWJ sequence ending in U+FE0F reaches the font without the
selector and the font's ligature, keyed with it, never matches: a keycap
came out blank and a woman running as a runner beside a female sign. Each
ligature is kept and gains a twin without the selectors.

usage: emoji-font.py SOURCE.woff2 OUTPUT.woff2"""
import sys

from fontTools.ttLib import TTFont


def add_unselected_twins(font):
    gsub = font["GSUB"].table
    added = 0
    for lookup in gsub.LookupList.Lookup:
        if lookup.LookupType != 4:
            continue
        for sub in lookup.SubTable:
            for first, ligs in list(sub.ligatures.items()):
                if first == "ufe0f":
                    continue
                have = {tuple(l.Component) for l in ligs}
                for lig in list(ligs):
                    bare = tuple(c for c in lig.Component if c != "ufe0f")
                    if len(bare) == len(lig.Component) or not bare or bare in have:
                        continue
                    twin = type(lig)()
                    twin.Component = list(bare)
                    twin.CompCount = len(bare) + 1
                    twin.LigGlyph = lig.LigGlyph
                    ligs.append(twin)
                    have.add(bare)
                    added += 1
                # Longer sequences first: shaping takes the first that matches.
                ligs.sort(key=lambda l: -len(l.Component))
    return added


def main(src, out):
    font = TTFont(src)
    added = add_unselected_twins(font)
    font.flavor = "woff2"
    font.save(out)
    print("emoji font: %d sequences also without U+FE0F" % added)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
