#pragma once

#include <QWidget>

class QAction;
class QToolButton;
class QVBoxLayout;

// A vertical bar of command groups: a header per group with the group's items below it.
// A press on a header emits headerPressed (the favourites group has no items and lists
// the favourites on that press).
class GroupBar : public QWidget
{
    Q_OBJECT
public:
    explicit GroupBar(QWidget* parent = nullptr);

    // Adds a group; its items run their actions. Returns the header button.
    QToolButton* addGroup(const QString& objectName, const QString& caption, const QList<QAction*>& items);

signals:
    void headerPressed(const QString& objectName);

private:
    QVBoxLayout* m_layout;
};
