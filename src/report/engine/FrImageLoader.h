#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QVariant>

class FrExprContext;

// The pictures a report shows from fields and file links: each file read once, a relative
// path taken from the template's folder, a file that cannot be read named once as a warning.
class FrImageLoader
{
public:
    // templateFileName: where the template was read from; empty for one made in memory.
    FrImageLoader(QString templateFileName, FrExprContext& warnings);

    // A field's value: an image, the bytes of an image file, or a path.
    QImage fromValue(const QVariant& value);
    QImage load(const QString& path);

private:
    QString m_templateFileName;
    FrExprContext& m_warnings;
    QHash<QString, QImage> m_images;
};
