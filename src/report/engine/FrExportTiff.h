#pragma once

#include "report/engine/FrExport.h"

// A multi-page TIFF, one RGB image per page (Deflate-compressed), written with libtiff
// because Qt's TIFF writer keeps one page only. The resolution tags carry the dpi.
class FrExportTiff : public FrExport
{
public:
    explicit FrExportTiff(double dpi = 150) : m_dpi(dpi) {}
    void setDpi(double dpi) { m_dpi = dpi; }

protected:
    bool writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                    const QString& path) override;

private:
    double m_dpi;
};
