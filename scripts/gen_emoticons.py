#!/usr/bin/env python3
"""Writes the 58 chat emoticon pictures src/resources/Facenew/0.png ... 57.png and their resource
list Facenew.qrc (":/Facenew/N.png", the table of ExpressionManager).

Source: the colour bitmaps of Debian's "fonts-noto-color-emoji" (SIL Open Font License 1.1), read
with "python3-fonttools". Each picture is the font's own PNG for the emoji chosen below, written
unchanged (136 x 128 pixels). The pictures are committed, so the build needs neither package; run
this script again only to refresh them:

    apt-get install fonts-noto-color-emoji python3-fonttools
    /usr/bin/python3 scripts/gen_emoticons.py [path/to/NotoColorEmoji.ttf]
"""

import os
import sys

from fontTools.ttLib import TTFont

FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "resources", "Facenew")

ZWJ = 0x200D
FEMALE = 0x2640
MALE = 0x2642

# Index, emoticon name (as the chat text carries it), and the code points of the emoji drawn.
EMOTICONS = [
    (0, "[呕吐]", [0x1F92E]),
    (1, "[微笑]", [0x1F642]),
    (2, "[吐舌]", [0x1F61B]),
    (3, "[哈哈]", [0x1F604]),
    (4, "[色]", [0x1F60D]),
    (5, "[墨镜]", [0x1F60E]),
    (6, "[调皮]", [0x1F61C]),
    (7, "[害怕]", [0x1F628]),
    (8, "[叹气]", [0x1F614]),
    (9, "[生气]", [0x1F620]),
    (10, "[龇牙]", [0x1F601]),
    (11, "[大哭]", [0x1F62D]),
    (12, "[惊讶]", [0x1F632]),
    (13, "[嘘]", [0x1F92B]),
    (14, "[闭嘴]", [0x1F910]),
    (15, "[打哈欠]", [0x1F971]),
    (16, "[邪恶]", [0x1F608]),
    (17, "[亲亲]", [0x1F618]),
    (18, "[笑哭]", [0x1F602]),
    (19, "[捂嘴笑]", [0x1F92D]),
    (20, "[大笑]", [0x1F606]),
    (21, "[无语]", [0x1F611]),
    (22, "[失望]", [0x1F61E]),
    (23, "[疑惑]", [0x1F914]),
    (24, "[冒星星]", [0x1F929]),
    (25, "[帅气]", [0x1F60F]),
    (26, "[鄙视]", [0x1F644]),
    (27, "[流口水]", [0x1F924]),
    (28, "[打瞌睡]", [0x1F634]),
    (29, "[吓人]", [0x1F631]),
    (30, "[感冒]", [0x1F927]),
    (31, "[口罩]", [0x1F637]),
    (32, "[量体温]", [0x1F912]),
    (33, "[怒目]", [0x1F621]),
    (34, "[上火]", [0x1F975]),
    (35, "[咒骂]", [0x1F92C]),
    (36, "[音乐]", [0x1F3B5]),
    (37, "[握手]", [0x1F91D]),
    (38, "[爱心]", [0x2764]),
    (39, "[心碎]", [0x1F494]),
    (40, "[猪头]", [0x1F437]),
    (41, "[女运动员]", [0x1F3C3, ZWJ, FEMALE]),
    (42, "[男运动员]", [0x1F3C3, ZWJ, MALE]),
    (43, "[打呼噜]", [0x1F62A]),
    (44, "[一百分]", [0x1F4AF]),
    (45, "[围巾]", [0x1F9E3]),
    (46, "[红包]", [0x1F9E7]),
    (47, "[鞭炮]", [0x1F9E8]),
    (48, "[棒棒糖]", [0x1F36D]),
    (49, "[保佑]", [0x1F64F]),
    (50, "[礼盒]", [0x1F381]),
    (51, "[生日蛋糕]", [0x1F382]),
    (52, "[骷髅头]", [0x1F480]),
    (53, "[火苗]", [0x1F525]),
    (54, "[凋谢]", [0x1F940]),
    (55, "[摩托]", [0x1F3CD]),
    (56, "[向日葵]", [0x1F33B]),
    (57, "[苹果]", [0x1F34E]),
]


def ligatures(font):
    """Every ligature of the font's GSUB table: tuple of component glyphs -> ligature glyph."""
    found = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            if sub.LookupType == 7:  # extension: the real subtable sits inside
                sub = sub.ExtSubTable
            if sub.LookupType != 4:
                continue
            for first, ligs in sub.ligatures.items():
                for lig in ligs:
                    found[(first, *lig.Component)] = lig.LigGlyph
    return found


def glyph_for(font, cmap, ligs, codepoints):
    glyphs = [cmap[cp] for cp in codepoints]
    if len(glyphs) == 1:
        return glyphs[0]
    # A sequence may carry a variation selector after the gendered sign; try both forms.
    for candidate in (tuple(glyphs), tuple(glyphs) + (cmap.get(0xFE0F),)):
        if candidate in ligs:
            return ligs[candidate]
    raise KeyError("no ligature for " + " ".join("U+%04X" % cp for cp in codepoints))


def bitmap_png(font, glyph):
    for strike in font["CBDT"].strikeData:
        if glyph in strike:
            data = strike[glyph]
            data.decompile()
            return data.imageData
    raise KeyError("no bitmap for glyph " + glyph)


def main():
    font_path = sys.argv[1] if len(sys.argv) > 1 else FONT
    font = TTFont(font_path)
    cmap = font.getBestCmap()
    ligs = ligatures(font)
    os.makedirs(OUT, exist_ok=True)
    assert [e[0] for e in EMOTICONS] == list(range(58))
    for index, name, codepoints in EMOTICONS:
        png = bitmap_png(font, glyph_for(font, cmap, ligs, codepoints))
        assert png.startswith(b"\x89PNG"), name
        with open(os.path.join(OUT, "%d.png" % index), "wb") as out:
            out.write(png)
    with open(os.path.join(OUT, "Facenew.qrc"), "w", encoding="utf-8") as qrc:
        qrc.write('<!-- Written by scripts/gen_emoticons.py. -->\n<RCC>\n    <qresource prefix="/Facenew">\n')
        for index, _, _ in EMOTICONS:
            qrc.write("        <file>%d.png</file>\n" % index)
        qrc.write("    </qresource>\n</RCC>\n")
    print("wrote %d pictures to %s" % (len(EMOTICONS), os.path.normpath(OUT)))


if __name__ == "__main__":
    main()
