#pragma once

#include "report/engine/FrExport.h"

#include <QString>

// An Excel workbook in the XML Spreadsheet 2003 format (SpreadsheetML) under the .xls name:
// plain UTF-8 XML that Excel and LibreOffice open, with styles, merged cells, column widths,
// row heights and page breaks, and no binary record format to get wrong. The memos of the
// pages, stacked one under another, go into one worksheet on a grid built from their edges:
// a column between each two distinct left/right edges, a row between each two distinct
// top/bottom edges, a memo wider or taller than one grid cell as a merged cell. Texts keep
// font, bold, size, colour, alignment, fill and borders; plain numbers become numbers.
// Pictures, lines, shapes and charts are not carried over.
class FrExportXls : public FrExport
{
protected:
    bool writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                    const QString& path) override;
};
