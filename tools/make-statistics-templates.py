#!/usr/bin/env python3
"""Writes the statistics templates a new workspace starts with (resources/Statist/).

They run over "frxDBDataset" holding every study of a date range (the program passes the
range as the report variables StartDate and EndDate) and group those rows; the program sorts
the rows by the Study column the root attribute UswsOrderBy names. Drawing helpers come from
make-report-templates.py. Run from the repository root after changing a layout; the output is
committed.
"""
import os
import runpy

T = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'make-report-templates.py'))
PX, DS, SONG, HEI = T['PX'], T['DS'], T['SONG'], T['HEI']
esc, memo, line, obj, Page = T['esc'], T['memo'], T['line'], T['obj'], T['Page']
FIT = T['FIT']

HEAD_FILL = '15787741'   # #dde6f0, 0x00BBGGRR
TOTAL_FILL = '15921906'  # #f2f2f2
BLUE = '12744762'        # #3a78c2
RED = '5066944'          # #c0504d
GREEN = '5157711'        # #4fb34e
ROW_H = 6.5


def f(alias):
    return '<%s."%s">' % (DS, alias)


def count():
    return 'COUNT(MasterData1)'


def total(expr):
    return 'SUM(%s, MasterData1)' % expr


def per_study(expr, n=None):
    """expr / COUNT over the group, 0 for an empty range."""
    n = n or count()
    return 'IIF(%s = 0, 0, %s / %s)' % (n, expr, n)


# Templates split by body part have a row per part of a study; study_first is 1 on a study's
# first row only, so totals over the range count each study once.
def studies():
    return total(f('study_first'))


def once(expr):
    return '%s * %s' % (expr, f('study_first'))


def unnamed(alias):
    return "IIF(Trim(%s) = '', '（未填写）', %s)" % (f(alias), f(alias))


def title_band(page, title):
    w = page.inner
    b = page.band('TfrxReportTitle', 'ReportTitle1', 0, 31)
    b.add(memo('hospitalname', 0, 0, w, 10, '', size=18, bold=True, font=HEI, align='haCenter'))
    b.add(memo('StatTitle', 0, 10, w, 9, title, size=15, bold=True, font=HEI, align='haCenter'))
    b.add(memo('StatRange', 0, 21, w * 0.6, 6,
               '统计日期：[StartDate #dyyyy-mm-dd] 至 [EndDate #dyyyy-mm-dd]', WordWrap='False'))
    b.add(memo('StatMade', w * 0.6, 21, w * 0.4, 6, '制表日期：[Date #dyyyy-mm-dd]',
               align='haRight', WordWrap='False'))
    b.add(line('TitleRule', 0, 28.5, w, 1.5))
    return b


def table_row(band, cols, y, texts, bold=False, fill=None):
    """Ruled cells side by side; cols are (name, width mm, align)."""
    x = 0.0
    for (name, width, align), text in zip(cols, texts):
        extra = {'Fill_BackColor': fill} if fill else {}
        extra.update(FIT)
        band.add(memo('%s%s' % (band.name, name), x, y, width, ROW_H, text, size=10.5, bold=bold,
                      align=align, frame=15, WordWrap='False', **extra))
        x += width


def grouped(page, cols, condition, header_texts, row_texts, total_texts, chart_attrs, note):
    """Column titles, one row per group with its totals, a total row and a chart."""
    w = page.inner
    head = page.band('TfrxHeader', 'Header1', 40, ROW_H, ReprintOnNewPage='True',
                     UswsPrintIfEmpty='True')
    table_row(head, cols, 0, header_texts, bold=True, fill=HEAD_FILL)
    page.band('TfrxGroupHeader', 'GroupHeader1', 50, 0, Condition=condition)
    page.band('TfrxMasterData', 'MasterData1', 60, 0, DataSet=DS, DataSetName=DS)
    row = page.band('TfrxGroupFooter', 'GroupFooter1', 70, ROW_H)
    table_row(row, cols, 0, row_texts)
    summary = page.band('TfrxReportSummary', 'ReportSummary1', 90, 114)
    table_row(summary, cols, 0, total_texts, bold=True, fill=TOTAL_FILL)
    # Why the table is empty (a reversed range, no study in it); empty otherwise.
    summary.add(memo('StatEmpty', 0, ROW_H + 0.5, w, 5.5, '[StatNote]', size=10, bold=True,
                     Font_Color='192'))
    attrs = {'DataSetName': DS, 'Font_Name': SONG, 'Font_Height': '-12', 'Font_Charset': '134',
             'ParentFont': 'False', 'Frame_Typ': '15', 'Frame_Color': '12632256'}
    attrs.update(chart_attrs)
    summary.add(obj('TfrxChartView', 'StatChart', 0, ROW_H + 7, w, 92, **attrs))
    summary.add(memo('StatNote', 0, ROW_H + 101, w, 6, note, size=9, WordWrap='False'))
    foot = page.band('TfrxPageFooter', 'PageFooter1', 260, 10)
    foot.add(line('FootRule', 0, 1, w, 1))
    foot.add(memo('FootPage', 0, 2.5, w, 6, '第 [Page#] 页 / 共 [TotalPages#] 页', size=9,
                  align='haCenter'))


def doctors():
    page = Page(210, 297, 9)
    title_band(page, '超声科医生工作量统计表')
    doctor = unnamed('诊断医生')
    cols = [('Doctor', 50, 'haCenter'), ('Count', 30, 'haCenter'), ('Positive', 30, 'haCenter'),
            ('Charge', 40, 'haRight'), ('Average', 40, 'haRight')]
    fee = f('检查费用')
    grouped(page, cols, f('诊断医生'),
            ['诊断医生', '检查人次', '阳性例数', '检查费用(元)', '人均费用(元)'],
            ['[%s]' % doctor, '[%s]' % count(), '[%s]' % total(f('report_positive')),
             '[%s #n%%2.2n]' % total(fee), '[%s #n%%2.2n]' % per_study(total(fee))],
            ['合计', '[%s]' % count(), '[%s]' % total(f('report_positive')),
             '[%s #n%%2.2n]' % total(fee), '[%s #n%%2.2n]' % per_study(total(fee))],
            {'ChartType': 'ctBar', 'Category': doctor, 'Aggregate': 'caCount',
             'SortOrder': 'soValueDesc', 'SeriesColor': BLUE, 'Title': '各诊断医生检查人次',
             'XAxisTitle': '诊断医生', 'YAxisTitle': '人次'},
            '注：检查人次按诊断医生统计；人均费用 = 检查费用合计 / 检查人次。')
    return page, 'report_diagnostician', '超声科医生工作量统计表'


def bodyparts():
    page = Page(210, 297, 9)
    title_band(page, '超声检查部位统计表')
    part = unnamed('检查部位')
    fee = f('检查费用')
    cols = [('Part', 60, 'haCenter'), ('Count', 30, 'haCenter'), ('Positive', 30, 'haCenter'),
            ('Charge', 35, 'haRight'), ('Average', 35, 'haRight')]
    grouped(page, cols, f('检查部位'),
            ['检查部位', '检查人次', '阳性例数', '检查费用(元)', '人均费用(元)'],
            ['[%s]' % part, '[%s]' % count(), '[%s]' % total(f('report_positive')),
             '[%s #n%%2.2n]' % total(fee), '[%s #n%%2.2n]' % per_study(total(fee))],
            ['合计', '[%s]' % studies(), '[%s]' % total(once(f('report_positive'))),
             '[%s #n%%2.2n]' % total(once(fee)),
             '[%s #n%%2.2n]' % per_study(total(once(fee)), studies())],
            {'ChartType': 'ctBar', 'Category': part, 'Aggregate': 'caCount',
             'SortOrder': 'soValueDesc', 'SeriesColor': BLUE, 'Title': '各检查部位检查人次',
             'XAxisTitle': '检查部位', 'YAxisTitle': '人次'},
            '注：一次检查含几个部位时每个部位各计一次，合计按检查人次；未填写部位的计入“（未填写）”。')
    return page, 'study_bodypart', '超声检查部位统计表'


def positive_rate():
    page = Page(210, 297, 9)
    title_band(page, '超声检查阳性率统计表')
    part = unnamed('检查部位')
    positive = total(f('report_positive'))
    rate = '[%s #n%%2.1f]%%' % per_study(positive + ' * 100')
    cols = [('Part', 60, 'haCenter'), ('Count', 40, 'haCenter'), ('Positive', 40, 'haCenter'),
            ('Rate', 50, 'haCenter')]
    grouped(page, cols, f('检查部位'),
            ['检查部位', '检查人次', '阳性例数', '阳性率'],
            ['[%s]' % part, '[%s]' % count(), '[%s]' % positive, rate],
            ['合计', '[%s]' % studies(), '[%s]' % total(once(f('report_positive'))),
             '[%s #n%%2.1f]%%' % per_study(total(once(f('report_positive'))) + ' * 100', studies())],
            {'ChartType': 'ctBar', 'Category': part, 'Aggregate': 'caAvg',
             'Value': '%s * 100' % f('report_positive'), 'ValueFormat': '%2.1f',
             'SortOrder': 'soValueDesc', 'SeriesColor': RED, 'Title': '各检查部位阳性率（%）',
             'XAxisTitle': '检查部位', 'YAxisTitle': '%'},
            '注：阳性率 = 阳性例数 / 检查人次 × 100%，阳性以报告中勾选“阳性”为准；每个部位各计一次。')
    return page, 'study_bodypart', '超声检查阳性率统计表'


def daily():
    page = Page(210, 297, 9)
    title_band(page, '超声科每日检查量统计表')
    day = "FormatDateTime('yyyy-mm-dd', %s)" % f('检查时间')
    fee = f('检查费用')
    cols = [('Day', 55, 'haCenter'), ('Count', 45, 'haCenter'), ('Positive', 45, 'haCenter'),
            ('Charge', 45, 'haRight')]
    grouped(page, cols, day,
            ['检查日期', '检查人次', '阳性例数', '检查费用(元)'],
            ['[%s]' % day, '[%s]' % count(), '[%s]' % total(f('report_positive')),
             '[%s #n%%2.2n]' % total(fee)],
            ['合计', '[%s]' % count(), '[%s]' % total(f('report_positive')),
             '[%s #n%%2.2n]' % total(fee)],
            {'ChartType': 'ctLine', 'Category': "FormatDateTime('mm-dd', %s)" % f('检查时间'),
             'Aggregate': 'caCount', 'SeriesColor': GREEN, 'Title': '每日检查人次',
             'XAxisTitle': '日期', 'YAxisTitle': '人次'},
            '注：只列出有检查的日期；日期以检查时间为准。')
    return page, 'study_dttm', '超声科每日检查量统计表'


def report_xml(page, order, name):
    # Body parts are joined by blanks in one column: those templates count each part.
    split = ' UswsSplitBy="study_bodypart"' if order == 'study_bodypart' else ''
    out = ['<?xml version="1.0" encoding="utf-8" standalone="no"?>',
           '<!-- order: %s (the program sorts the rows by this Study column for the groups) -->' % order,
           '<TfrxReport Version="4.0" ReportOptions.Name="%s" UswsOrderBy="%s"%s>' % (esc(name), esc(order), split),
           '<Datasets><item DataSet="%s" DataSetName="%s"/></Datasets>' % (DS, DS),
           '<Variables><item Name=" 统计"/><item Name="StartDate" Value=""/>'
           '<item Name="EndDate" Value=""/><item Name="StatNote" Value=""/></Variables>']
    out.extend(page.xml())
    out.append('</TfrxReport>')
    return '\n'.join(out) + '\n'


def main():
    root = os.path.join('resources', 'Statist')
    os.makedirs(root, exist_ok=True)
    for file_name, make in (('1 医生工作量统计.fr3', doctors), ('2 检查部位统计.fr3', bodyparts),
                            ('3 阳性率统计.fr3', positive_rate), ('4 每日检查量统计.fr3', daily)):
        page, order, name = make()
        with open(os.path.join(root, file_name), 'w', encoding='utf-8', newline='\n') as fh:
            fh.write(report_xml(page, order, name))


if __name__ == '__main__':
    main()
