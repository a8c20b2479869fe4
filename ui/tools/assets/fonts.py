"""Builds the interface and report fonts with their licence texts from the
Debian font packages that tools/setup.sh installs.

Usage: fonts.py <output folder>

Manrope.ttf      the interface font. Debian ships Manrope as static weights
                 only, so the regular weight stands for the range; the style
                 sheet's weight range lets the browser derive the others.
UIChinese.woff2  Noto Sans SC cut to the GB 2312 characters inside the ranges
                 the style sheet gives it (the full range would be ~9 MB).
ReportSans*.ttf  Liberation Sans regular and bold for PDF documents.
ReportChinese.ttf
                 the same Noto Sans SC cut plus Latin-1, converted to
                 TrueType outlines: the PDF writer embeds CID-keyed CFF fonts
                 in a form that PDF readers report as damaged.
"""
import os
import shutil
import sys
import tempfile

from fontTools import subset
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

MANROPE = '/usr/share/fonts/truetype/manrope/Manrope-Regular.ttf'
LIBERATION = '/usr/share/fonts/truetype/liberation2/LiberationSans-%s.ttf'
NOTO_CJK = '/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc'
NOTO_CJK_SC = 2  # face index of Noto Sans CJK SC in the collection
COPYRIGHT = '/usr/share/doc/%s/copyright'

UI_RANGES = [(0x2E80, 0x9FFF), (0x3000, 0x303F), (0xFF00, 0xFFEF)]
PUNCTUATION = 'U+3000-303F,U+FF00-FFEF'


def gb2312_code_points():
    points = set()
    for high in range(0xA1, 0xF8):
        for low in range(0xA1, 0xFF):
            try:
                points.add(ord(bytes([high, low]).decode('gb2312')))
            except UnicodeDecodeError:
                pass
    return sorted(points)


def unicodes_option(points):
    return ','.join('U+%04X' % p for p in points)


def cut(source, output, unicodes, flavor=None):
    args = [source, '--font-number=%d' % NOTO_CJK_SC, '--unicodes=' + unicodes,
            '--layout-features=*', '--output-file=' + output]
    if flavor:
        args.append('--flavor=' + flavor)
    subset.main(args)


def to_truetype(source, output):
    font = TTFont(source)
    order = font.getGlyphOrder()
    glyphs = font.getGlyphSet()
    glyf = newTable('glyf')
    glyf.glyphOrder = order
    glyf.glyphs = {}
    # Four-byte glyph records: the PDF writer's subsetter copies glyph data
    # by its offsets and breaks on odd ones.
    glyf.padding = 4
    for name in order:
        pen = TTGlyphPen(glyphs)
        glyphs[name].draw(Cu2QuPen(pen, 1.0, reverse_direction=True))
        glyf[name] = pen.glyph()
    font['loca'] = newTable('loca')
    font['glyf'] = glyf
    del font['CFF ']
    if 'VORG' in font:
        del font['VORG']
    maxp = newTable('maxp')
    maxp.tableVersion = 0x00010000
    for key in ('maxTwilightPoints', 'maxStorage', 'maxFunctionDefs', 'maxInstructionDefs',
                'maxStackElements', 'maxSizeOfInstructions', 'maxComponentElements'):
        setattr(maxp, key, 0)
    maxp.maxZones = 1
    font['maxp'] = maxp
    font['head'].glyphDataFormat = 0
    post = font['post']
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = order
    font.sfntVersion = '\0\1\0\0'
    font.save(output)


def licence_index():
    return '\n'.join([
        'Fonts bundled with Quillabrandt',
        '',
        'Manrope.ttf: Manrope, SIL Open Font License 1.1; see Manrope-LICENSE.txt.',
        'UIChinese.woff2 and ReportChinese.ttf: subsets of Noto Sans CJK SC,',
        '  SIL Open Font License 1.1; see NotoSansSC-LICENSE.txt.',
        'ReportSans.ttf and ReportSans-Bold.ttf: Liberation Sans, SIL Open Font',
        '  License 1.1; its copyright and licence text follow.',
        '',
        '',
    ])


def main(out):
    for required in [MANROPE, LIBERATION % 'Regular', LIBERATION % 'Bold', NOTO_CJK]:
        if not os.path.exists(required):
            sys.exit('fonts: %s is missing; run tools/setup.sh' % required)
    os.makedirs(out, exist_ok=True)
    han = [p for p in gb2312_code_points() if any(lo <= p <= hi for lo, hi in UI_RANGES)]
    with tempfile.TemporaryDirectory(dir=out) as work:
        def place(name, build):
            target = os.path.join(work, name)
            build(target)
            os.replace(target, os.path.join(out, name))

        place('Manrope.ttf', lambda t: shutil.copyfile(MANROPE, t))
        place('ReportSans.ttf', lambda t: shutil.copyfile(LIBERATION % 'Regular', t))
        place('ReportSans-Bold.ttf', lambda t: shutil.copyfile(LIBERATION % 'Bold', t))
        place('UIChinese.woff2', lambda t: cut(NOTO_CJK, t, unicodes_option(han) + ',' + PUNCTUATION, 'woff2'))

        def report_chinese(target):
            cff = os.path.join(work, 'ReportChinese.otf')
            cut(NOTO_CJK, cff, unicodes_option(han) + ',U+0020-007E,U+00A0-00FF,U+2000-206F,' + PUNCTUATION)
            to_truetype(cff, target)

        place('ReportChinese.ttf', report_chinese)

        def text(name, content):
            def write(target):
                with open(target, 'w', encoding='utf-8') as f:
                    f.write(content)
            place(name, write)

        def read(package):
            with open(COPYRIGHT % package, encoding='utf-8') as f:
                return f.read()

        text('Manrope-LICENSE.txt', read('fonts-manrope'))
        text('NotoSansSC-LICENSE.txt', read('fonts-noto-cjk'))
        text('LICENSE.txt', licence_index() + read('fonts-liberation2'))


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit('usage: fonts.py <output folder>')
    main(sys.argv[1])
