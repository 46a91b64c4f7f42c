#pragma once

#include "report/engine/FrExport.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QStringList>

// A Word document as RTF, one page per prepared page (a section each, sized like the
// paper). Memos are framed paragraphs at their place (\posx \posy \absw \absh) with font,
// colour, alignment and borders; pictures are PNG (\pngblip) in frames; lines and shapes
// are drawing objects (\shp); charts go in as their picture. Texts outside ASCII are
// written as \uN? so any word processor reads them without a code page.
class FrExportRtf : public FrExport
{
protected:
    bool writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                    const QString& path) override;

private:
    QByteArray memo(const FrObject& o);
    QByteArray picture(const QImage& image, const QRectF& at);
    QByteArray drawing(const FrObject& o);
    QByteArray frame(const QRectF& r, bool exactHeight = true) const;
    QByteArray pictureFrame(const FrObject& o);
    QByteArray borders(const FrFrame& frame);
    QByteArray textRuns(const FrObject& o);
    int fontIndex(const QString& name);
    int colorIndex(const QColor& c);
    QByteArray header() const;

    QStringList m_fonts;
    QList<QRgb> m_colors;
    int m_shapes = 0;
};
