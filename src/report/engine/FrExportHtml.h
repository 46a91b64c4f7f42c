#pragma once

#include "report/engine/FrExport.h"

#include <QHash>
#include <QImage>
#include <QString>

// One .htm file (UTF-8) of fixed width: each page a white sheet of its paper size, pages
// one under another, every prepared object absolutely placed in pixels. Memos keep font,
// colour, frame, fill and alignment; lines and shapes are inline SVG; pictures and charts
// are PNG files in "<name>.files/" beside the page, linked relatively.
class FrExportHtml : public FrExport
{
public:
    ~FrExportHtml() override;

protected:
    bool writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                    const QString& path) override;
    bool commitBeside(const QString& path) override;
    void discardBeside() override;

private:
    QString memo(const FrObject& o);
    QString picture(const FrObject& o);
    QString drawing(const FrObject& o);
    QString rendered(const FrObject& o);
    // The relative link of a picture written into the files folder; empty on failure.
    QString store(const QImage& image);

    QString m_folderName; // "<name>.files"
    QString m_staging;    // the folder being written, renamed at the end
    QHash<qint64, QString> m_stored;
    int m_count = 0;
    bool m_failed = false;
};
