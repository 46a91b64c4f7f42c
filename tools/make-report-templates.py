#!/usr/bin/env python3
"""Writes the report templates a new workspace starts with (resources/doc/...).

The templates use only the .fr3 subset our engine reads: bands, memos, pictures, lines.
Run from the repository root after changing a layout; the output is committed.
"""
import os

PX = 96 / 25.4  # template pixels per millimetre
DS = 'frxDBDataset'
SONG = '宋体'
HEI = '黑体'


def esc(v):
    v = str(v)
    for a, b in (('&', '&#38;'), ('"', '&#34;'), ('<', '&#60;'), ('>', '&#62;'),
                 ('\r', '&#13;'), ('\n', '&#10;')):
        v = v.replace(a, b)
    return v


def num(v):
    return ('%.4f' % v).rstrip('0').rstrip('.')


def field(alias):
    return '[%s."%s"]' % (DS, alias)


class Band:
    def __init__(self, cls, name, top, height, **attrs):
        self.cls, self.name, self.top, self.height = cls, name, top, height
        self.attrs = attrs
        self.objects = []

    def add(self, xml):
        self.objects.append(xml)


def obj(cls, name, x, y, w, h, **attrs):
    """An object at (x, y) mm with size (w, h) mm."""
    parts = ['<%s Name="%s" Left="%s" Top="%s" Width="%s" Height="%s"' %
             (cls, esc(name), num(x * PX), num(y * PX), num(w * PX), num(h * PX))]
    for k, v in attrs.items():
        parts.append(' %s="%s"' % (k.replace('_', '.'), esc(v)))
    parts.append('/>')
    return ''.join(parts)


def memo(name, x, y, w, h, text, size=10.5, bold=False, font=SONG, align='haLeft',
         valign='vaCenter', frame=0, stretch=False, **extra):
    attrs = {
        'Font_Name': font, 'Font_Height': str(-round(size * 96 / 72)), 'Font_Charset': '134',
        'ParentFont': 'False', 'Text': text,
    }
    if bold:
        attrs['Font_Style'] = '1'
    if align != 'haLeft':
        attrs['HAlign'] = align
    if valign != 'vaTop':
        attrs['VAlign'] = valign
    if frame:
        attrs['Frame_Typ'] = str(frame)
    if stretch:
        attrs['StretchMode'] = 'smActualHeight'
    attrs.update(extra)
    return obj('TfrxMemoView', name, x, y, w, h, **attrs)


def line(name, x, y, w, width=1.0):
    return obj('TfrxLineView', name, x, y, w, 0, Frame_Typ='4', Frame_Width=num(width))


def picture(name, x, y, w, h):
    return obj('TfrxPictureView', name, x, y, w, h, Frame_Typ='15', Frame_Color='12632256',
               Center='True')


# A patient's value never loses a character: a long one takes a smaller font, down to 7.5 pt,
# then wraps (in a stretching band the band grows with it).
FIT = {'AutoShrink': 'asFontSize', 'AutoShrinkMinSize': '7.5'}
GROW = dict(FIT, StretchMode='smActualHeight')


class Page:
    # Top and bottom 13 mm: the band generic printer drivers cannot print is 12.7 mm there
    # (0.5 inch), so the hospital name and the signatures are on every printer's paper.
    def __init__(self, width, height, paper_size, margin=10.0, vmargin=13.0):
        self.width, self.height, self.paper_size, self.margin = width, height, paper_size, margin
        self.vmargin = vmargin
        self.bands = []

    @property
    def inner(self):
        return self.width - 2 * self.margin

    def band(self, *a, **k):
        b = Band(*a, **k)
        self.bands.append(b)
        return b

    def xml(self):
        out = ['<TfrxReportPage Name="Page1" PaperWidth="%s" PaperHeight="%s" PaperSize="%d" '
               'LeftMargin="%s" RightMargin="%s" TopMargin="%s" BottomMargin="%s" '
               'Font.Name="%s" Font.Height="-13" Font.Charset="134">' %
               (num(self.width), num(self.height), self.paper_size, num(self.margin),
                num(self.margin), num(self.vmargin), num(self.vmargin), SONG)]
        for b in self.bands:
            attrs = ''.join(' %s="%s"' % (k, esc(v)) for k, v in b.attrs.items())
            out.append('<%s Name="%s" Left="0" Top="%s" Width="%s" Height="%s"%s>' %
                       (b.cls, b.name, num(b.top * PX), num(self.inner * PX), num(b.height * PX), attrs))
            out.extend(b.objects)
            out.append('</%s>' % b.cls)
        out.append('</TfrxReportPage>')
        return out


def report_xml(page):
    out = ['<?xml version="1.0" encoding="utf-8" standalone="no"?>',
           '<TfrxReport Version="4.0" ReportOptions.Name="超声报告单">',
           '<Datasets><item DataSet="%s" DataSetName="%s"/></Datasets>' % (DS, DS),
           '<Variables/>']
    out.extend(page.xml())
    out.append('</TfrxReport>')
    return '\n'.join(out) + '\n'


def header(page):
    """Hospital name, title and the patient block, on every page. Each row of the block is
    a band of its own that grows with its tallest value, so the rows below move down."""
    w = page.inner
    h = page.band('TfrxPageHeader', 'PageHeader1', 5, 21, Child='HeaderRow1')
    h.add(memo('hospitalname', 0, 0, w, 10, '', size=20, bold=True, align='haCenter', **FIT))
    h.add(memo('HOSPITALTITLE', 0, 10, w, 8, '', size=15, bold=True, align='haCenter', **FIT))
    h.add(line('LineTop', 0, 20, w, 2))
    if w >= 170:
        rows = [
            [('姓名', '姓名', 0.22), ('性别', '性别', 0.14), ('年龄', '年龄', 0.16), ('超声号', '超声号', 0.24),
             ('床号', '床号', 0.24)],
            [('科室', '申请科室', 0.22), ('门诊号', '门诊', 0.30), ('住院号', '住院号', 0.24),
             ('申请医生', '申请医生', 0.24)],
            [('检查部位', '检查部位', 0.52), ('检查时间', '检查时间', 0.48)],
            [('仪器', '仪器名称', 0.52), ('临床诊断', '临床诊断', 0.48)],
        ]
    else:  # narrow paper: fewer fields a row
        rows = [
            [('姓名', '姓名', 0.27), ('性别', '性别', 0.18), ('年龄', '年龄', 0.2), ('超声号', '超声号', 0.35)],
            [('科室', '申请科室', 0.27), ('门诊号', '门诊', 0.38), ('床号', '床号', 0.35)],
            [('住院号', '住院号', 0.45), ('申请医生', '申请医生', 0.55)],
            [('检查部位', '检查部位', 0.45), ('检查时间', '检查时间', 0.55)],
            [('仪器', '仪器名称', 0.45), ('临床诊断', '临床诊断', 0.55)],
        ]
    top = h.top + h.height
    last = h
    for r, row in enumerate(rows):
        band = page.band('TfrxChild', 'HeaderRow%d' % (r + 1), top, 6.5, Stretched='True')
        if r + 1 < len(rows):
            band.attrs['Child'] = 'HeaderRow%d' % (r + 2)
        x = 0.0
        for c, (label, alias, share) in enumerate(row):
            cw = w * share
            lw = min(3 + 3.9 * (len(label) + 1), cw * 0.55)
            band.add(memo('lbl%d%d' % (r, c), x, 0.5, lw, 6, label + '：', size=10.5, bold=True,
                          WordWrap='False'))
            extra = dict(GROW)
            if alias == '检查时间':
                extra.update({'DisplayFormat.Kind': 'fkDateTime', 'DisplayFormat.FormatStr': 'yyyy-mm-dd hh:nn'})
            band.add(memo('val%d%d' % (r, c), x + lw, 0.5, cw - lw - 1, 6, field(alias), size=10.5, **extra))
            x += cw
        top += band.height
        last = band
    last.add(line('LinePatient', 0, last.height + 0.5, w, 1))
    last.height += 2
    h.total = top + 2 - h.top
    return h


def footer(page, height=16):
    """Signatures and the report time in three equal parts, so no value runs into the next
    label on narrow paper either."""
    w = page.inner
    f = page.band('TfrxPageFooter', 'PageFooter1', page.height - 40, height)
    f.add(line('LineFooter', 0, 0.5, w, 1))
    third = w / 3
    time = {'DisplayFormat.Kind': 'fkDateTime', 'DisplayFormat.FormatStr': 'yyyy-mm-dd hh:nn'}
    parts = [('Transcriber', '记录医生', {}), ('Diagnostician', '诊断医生', {}),
             ('ReportTime', '报告时间', time)]
    for k, (name, alias, extra) in enumerate(parts):
        x = k * third
        f.add(memo('lbl' + name, x, 2, 22, 6, alias + '：', bold=True))
        f.add(memo('val' + name, x + 22, 2, third - 23, 6, field(alias), WordWrap='False',
                   **dict(FIT, **extra)))
    f.add(memo('lblNote', 0, 9, w * 0.7, 5, '本报告仅供临床医生参考，不作为诊断证明。', size=9))
    f.add(memo('lblPage', w * 0.7, 9, w * 0.3, 5, '第 [Page#] 页 / 共 [TotalPages#] 页', size=9,
               align='haRight'))


def image_grid(band, page, top, count, cols, height):
    """Pictures in a grid with captions under them; returns the bottom (mm)."""
    w = page.inner
    gap = 4.0
    pw = (w - gap * (cols - 1)) / cols
    rows = (count + cols - 1) // cols
    y = top
    n = 0
    for r in range(rows):
        in_row = min(cols, count - n)
        x0 = (w - (in_row * pw + (in_row - 1) * gap)) / 2
        for c in range(in_row):
            n += 1
            x = x0 + c * (pw + gap)
            band.add(picture('Picture%d' % n, x, y, pw, height))
            band.add(memo('Caption%d' % n, x, y + height, pw, 5, '图%d' % n, size=9, align='haCenter'))
        y += height + 6
    return y




def add_report_texts(page, master, y):
    w = page.inner
    master.add(memo('lblFinding', 0, y, w, 7, '超声所见：', size=12, bold=True, font=HEI))
    master.add(memo('Finding', 4, y + 7.5, w - 4, 12, field('超声所见'), size=11, valign='vaTop',
                    stretch=True, LineSpacing='4'))
    master.height = y + 20
    master.attrs['Child'] = 'ChildDiag'
    child = page.band('TfrxChild', 'ChildDiag', master.top + master.height + 1, 22, Stretched='True')
    child.add(memo('lblDiagnosis', 0, 1, w, 7, '超声提示：', size=12, bold=True, font=HEI))
    child.add(memo('Diagnosis', 4, 8.5, w - 4, 12, field('超声提示'), size=11, bold=True, valign='vaTop',
                   stretch=True, LineSpacing='4'))
    return child


def general(width, height, paper_size, images, cols, pic_height):
    page = Page(width, height, paper_size)
    head = header(page)
    master = page.band('TfrxMasterData', 'MasterData1', head.top + head.total + 5, 60,
                       DataSet=DS, DataSetName=DS, Stretched='True')
    y = 1.0
    if images:
        y = image_grid(master, page, 2, images, cols, pic_height) + 1
    add_report_texts(page, master, y)
    footer(page)
    return page


def table(band, x, y, col_widths, rows, row_h=6.0, size=9.5):
    """A ruled table of memos; rows are lists of cell texts; first row bold."""
    for r, row in enumerate(rows):
        cx = x
        for c, text in enumerate(row):
            band.add(memo('T%d_%d_%d' % (int(y), r, c), cx, y + r * row_h, col_widths[c], row_h, text,
                          size=size, bold=(r == 0 or c == 0), align='haCenter', frame=15,
                          WordWrap='False', **FIT))
            cx += col_widths[c]
    return y + len(rows) * row_h


def heart():
    page = Page(210, 297, 9)
    head = header(page)
    master = page.band('TfrxMasterData', 'MasterData1', head.top + head.total + 5, 60,
                       DataSet=DS, DataSetName=DS, Stretched='True')
    w = page.inner
    master.add(memo('lblMeasure', 0, 1, w, 6, 'M型及二维测量', size=11, bold=True, font=HEI))
    pairs = [('主动脉根部内径 AO', 'AO', 'mm'), ('左房内径 LA', 'LA', 'mm'),
             ('右室流出道 RVOT', 'RVOT', 'mm'), ('右室内径 RV', 'RV', 'mm'),
             ('室间隔厚度 IVSd', 'IVSd', 'mm'), ('左室舒张末径 LVDd', 'LVDd', 'mm'),
             ('左室后壁厚度 LVPWd', 'LVPWd', 'mm'), ('左室收缩末径 LVSd', 'LVSd', 'mm'),
             ('射血分数 EF', 'EF', '%'), ('短轴缩短率 FS', 'FS', '%')]
    rows = [['测量项目', '测量值', '单位', '测量项目', '测量值', '单位']]
    for i in range(0, len(pairs), 2):
        a, b = pairs[i], pairs[i + 1]
        rows.append([a[0], field(a[1]), a[2], b[0], field(b[1]), b[2]])
    cw = [w * 0.22, w * 0.15, w * 0.13] * 2
    y = table(master, 0, 8, cw, rows)
    master.add(memo('lblDoppler', 0, y + 2, w, 6, '多普勒测量', size=11, bold=True, font=HEI))
    valves = ['二尖瓣', '三尖瓣', '主动脉瓣', '肺动脉瓣']
    rows = [['瓣膜', '峰速(cm/s)', '峰值压差(mmHg)', '彩色多普勒']]
    for v in valves:
        rows.append([v, field(v + '峰速'), field(v + '峰值压差'), field(v + '彩色多普勒')])
    y = table(master, 0, y + 9, [w * 0.16, w * 0.2, w * 0.22, w * 0.42], rows)
    y = image_grid(master, page, y + 3, 2, 2, 62) + 1
    add_report_texts(page, master, y)
    footer(page)
    return page


def brain(images=0):
    page = Page(210, 297, 9)
    head = header(page)
    master = page.band('TfrxMasterData', 'MasterData1', head.top + head.total + 5, 60,
                       DataSet=DS, DataSetName=DS, Stretched='True')
    w = page.inner
    master.add(memo('lblIntra', 0, 1, w, 6, '颅内动脉血流（TCD）', size=11, bold=True, font=HEI))
    header_row = ['血管', 'Vp(cm/s)', 'Vd(cm/s)', 'Vm(cm/s)', 'PI', 'RI']
    rows = [header_row]
    for site in ('大脑中动脉左', '大脑中动脉右', '大脑前动脉左', '大脑前动脉右', '大脑后动脉左', '大脑后动脉右'):
        mid = site.startswith('大脑中')
        rows.append([site] + [field((p if mid else p.lower()) + site) for p in ('Vp', 'Vd', 'Vm')]
                    + [field('Pi' + site), field('Ri' + site)])
    cw = [w * 0.25] + [w * 0.15] * 5
    y = table(master, 0, 8, cw, rows)
    master.add(memo('lblExtra', 0, y + 2, w, 6, '椎-基底动脉', size=11, bold=True, font=HEI))
    rows = [header_row]
    for site in ('左锥动脉', '基底动脉', '右锥动脉'):
        rows.append([site] + [field(p + site) for p in ('Vp', 'Vd', 'Vm', 'Pi', 'Ri')])
    y = table(master, 0, y + 9, cw, rows)
    if images:
        y = image_grid(master, page, y + 3, images, 2, 50)
    add_report_texts(page, master, y + 3)
    footer(page)
    return page


def write(path, page):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8', newline='\n') as f:
        f.write(report_xml(page))


def main():
    root = os.path.join('resources', 'doc')
    a4 = os.path.join(root, 'A4')
    write(os.path.join(a4, 'A4-0 文字报告.fr3'), general(210, 297, 9, 0, 1, 0))
    write(os.path.join(a4, 'A4-1 一幅图像.fr3'), general(210, 297, 9, 1, 1, 90))
    write(os.path.join(a4, 'A4-2 二幅图像.fr3'), general(210, 297, 9, 2, 2, 66))
    write(os.path.join(a4, 'A4-3 三幅图像.fr3'), general(210, 297, 9, 3, 3, 44))
    write(os.path.join(a4, 'A4-4 四幅图像.fr3'), general(210, 297, 9, 4, 2, 58))
    write(os.path.join(a4, 'A4-5 心脏超声.fr3'), heart())
    write(os.path.join(a4, 'A4-6 颅脑多普勒.fr3'), brain())
    write(os.path.join(a4, 'A4-7 六幅图像.fr3'), general(210, 297, 9, 6, 3, 44))
    write(os.path.join(a4, 'A4-8 八幅图像.fr3'), general(210, 297, 9, 8, 4, 34))
    write(os.path.join(a4, 'A4-9 颅脑多普勒(二幅图像).fr3'), brain(2))
    write(os.path.join(root, 'B5', 'B5 二幅图像.fr3'), general(182, 257, 13, 2, 2, 52))
    write(os.path.join(root, 'other', '16K 二幅图像.fr3'), general(184, 260, 256, 2, 2, 54))
    write(os.path.join(root, '超声报告(二幅图像).fr3'), general(210, 297, 9, 2, 2, 66))


if __name__ == '__main__':
    main()
