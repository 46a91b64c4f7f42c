/*
 * Extracts a PDF's text with pdftotext. In a GUI application it also maps glyphs that the CJK
 * fonts share onto the characters the page shows.
 */
#include "support/PdfText.h"

#include "report/engine/FrPdfUnicode.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QProcess>

QString pdfText(const QString& pdf, const QStringList& options)
{
    QProcess p;
    // The trailing "-" makes pdftotext write to standard output.
    p.start(QStringLiteral("pdftotext"), QStringList(options) << pdf << QStringLiteral("-"));
    p.waitForFinished(30000);
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    // Fonts can be asked only in a GUI application; our own PDFs need no mapping.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return text;
    // Built once per process; characters with no entry map to themselves.
    static const QHash<ushort, ushort> shared = FrPdfUnicode::sharedGlyphMap(
        {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")});
    for (QChar& c : text)
        c = QChar(shared.value(c.unicode(), c.unicode()));
    return text;
}
