#pragma once

#include <QString>
#include <QStringList>

// The text of a PDF through pdftotext (options such as "-raw" before the file). Qt names a
// glyph that CJK fonts share between a radical and an ideograph (⼤/大) by the radical in
// PDFs it writes for a printer; the page shows the ideograph, and so does this text.
QString pdfText(const QString& pdf, const QStringList& options = {});
