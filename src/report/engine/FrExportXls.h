#pragma once

#include "report/engine/FrExport.h"

#include <QString>

#include <map>
#include <vector>

// The memos of pages on one worksheet's grid, and the pictures over it, for the spreadsheet
// writers. Coordinates are template pixels with the pages stacked.
struct FrSheetGrid
{
    struct Cell
    {
        const FrObject* object = nullptr;
        QString text;
        double left = 0, top = 0, right = 0, bottom = 0;
        int r0 = 0, r1 = 0, c0 = 0, c1 = 0; // grid cells [r0, r1) x [c0, c1)
    };
    struct Picture // a picture object, or a chart drawn as one
    {
        const FrObject* object = nullptr;
        double left = 0, top = 0;
    };
    std::vector<Cell> cells;
    std::map<std::pair<int, int>, const Cell*> placed; // the cells written, by first grid cell
    std::vector<double> cols, rows; // grid lines
    std::vector<double> pageTops;
    std::vector<Picture> pictures;
    int colCount = 1, rowCount = 1;

    // A plain number's Excel number format ("#,##0.00"); empty for any other text.
    static QString numberFormat(const QString& text);
    // The grid row or column a coordinate falls into.
    int row(double y) const;
    int column(double x) const;
};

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
    // The memos of pages first..last on one sheet's grid; false when cancelled.
    bool buildGrid(FrSheetGrid& grid, const FrPreparedReport& report, int first, int last);
};
