#pragma once

#include "report/engine/FrExport.h"

// One page as a picture file (BMP, JPEG or PNG) at a chosen resolution; the page is the
// first of the page range (setPage).
class FrExportImage : public FrExport
{
public:
    enum class Format
    {
        Bmp,
        Jpeg,
        Png
    };

    explicit FrExportImage(Format format, double dpi = 192) : m_format(format), m_dpi(dpi) {}

    void setPage(int page) { setPageRange(page, page); }
    void setDpi(double dpi) { m_dpi = dpi; }
    void setJpegQuality(int quality) { m_quality = quality; }

protected:
    bool writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                    const QString& path) override;
    bool multiPage() const override { return false; }

private:
    Format m_format;
    double m_dpi;
    int m_quality = 90;
};
