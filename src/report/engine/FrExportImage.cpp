/*
 * Renders only the first page of the range at the chosen resolution and writes it as one BMP, JPEG
 * or PNG image; failures go through fail(), and success counts as one completed step.
 */
#include "report/engine/FrExportImage.h"

#include "report/engine/FrPainter.h"

#include <QImageWriter>

#include <cmath>

bool FrExportImage::writePages(QIODevice& out, const FrPreparedReport& report, int first, int,
                               const QString&)
{
    // A non-finite dpi becomes 192; any other value is held to 10–1200.
    const double dpi = std::isfinite(m_dpi) ? std::clamp(m_dpi, 10.0, 1200.0) : 192.0;
    const QImage image = FrPainter::renderPage(report.pages[size_t(first)], dpi);
    if (image.isNull())
        return fail(QStringLiteral("页面过大，无法生成图片"));
    const char* format = m_format == Format::Bmp ? "bmp" : m_format == Format::Jpeg ? "jpg" : "png";
    QImageWriter writer(&out, format);
    if (m_format == Format::Jpeg)
        writer.setQuality(std::clamp(m_quality, 1, 100));
    // BMP and JPEG get a 24-bit copy without alpha.
    if (!writer.write(m_format == Format::Png ? image
                                              : image.convertToFormat(QImage::Format_RGB888)))
        return fail(QStringLiteral("无法写入图片（%1）").arg(writer.errorString()));
    return step(1, 1);
}
