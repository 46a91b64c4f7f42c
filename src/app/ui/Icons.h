#pragma once

#include <QIcon>
#include <QString>

// The workstation's own button pictures, drawn as simple line icons.
class Icons
{
public:
    // Names: add, save, modify, delete, template, print, first, prior, next, last, stats,
    // thread, close, back, lock, min, user, login, exit, key, find.
    static QIcon get(const QString& name, const QColor& color = QColor(0x1f, 0x4e, 0x79));
    static QPixmap pixmap(const QString& name, int size, const QColor& color = QColor(0x1f, 0x4e, 0x79));
};
