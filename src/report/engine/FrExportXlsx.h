#pragma once

#include "report/engine/FrExportXls.h"

// An Excel workbook in Office Open XML (.xlsx) through libxlsxwriter: the grid of the
// SpreadsheetML export (texts with their fonts, alignment, borders, fills, merged cells and
// number formats, page breaks between the pages) and the pictures and charts of the pages
// placed over the cells where they stood.
class FrExportXlsx : public FrExportXls
{
protected:
    bool writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                    const QString& path) override;
};
