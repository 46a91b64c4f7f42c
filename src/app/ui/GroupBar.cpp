/*
 * Builds the vertical command bar: styled header buttons, each followed by buttons for its
 * actions, all in one QVBoxLayout that ends in a stretch. addGroup inserts each new group just
 * above that stretch, so groups appear in call order and stay packed at the top. Pressing a header
 * toggles its own items and reports the header's object name through headerPressed.
 */
#include "app/ui/GroupBar.h"

#include <QAction>
#include <QToolButton>
#include <QVBoxLayout>

GroupBar::GroupBar(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("GroupBar"));
    // Without this attribute a plain QWidget does not paint the #GroupBar background set in the
    // style sheet.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#GroupBar { background:#e9eff5; border-right:1px solid #c3d0dc; }"
        "QToolButton[groupHeader=\"true\"] { background:#2a6496; color:white; font-weight:bold;"
        " border:none; padding:6px; text-align:left; }"
        "QToolButton[groupHeader=\"true\"]:hover { background:#337ab7; }"
        "QToolButton[groupItem=\"true\"] { border:none; padding:5px 5px 5px 16px; color:#14324d; }"
        "QToolButton[groupItem=\"true\"]:hover { background:#d3e2ef; color:#0d5aa7; }"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(1);
    // The stretch must stay the last layout item; addGroup computes its insert position from that.
    m_layout->addStretch();
}

QToolButton* GroupBar::addGroup(const QString& objectName, const QString& caption,
                                const QList<QAction*>& items)
{
    auto* header = new QToolButton(this);
    header->setObjectName(objectName);
    // An empty caption becomes a single space, so a captionless header still shows as a button
    // with text height.
    header->setText(caption.isEmpty() ? QStringLiteral(" ") : caption);
    header->setProperty("groupHeader", true);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // On a fresh bar count() is 1 (the stretch), so at = 0: the header goes to 0, its items to
    // 1..n, and the stretch moves below them.
    const int at = m_layout->count() - 1; // before the stretch
    m_layout->insertWidget(at, header);
    QList<QToolButton*> itemButtons;
    int pos = at + 1;
    for (QAction* a : items) {
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setProperty("groupItem", true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_layout->insertWidget(pos++, b);
        itemButtons << b;
    }
    // The header folds its items away and back.
    connect(header, &QToolButton::pressed, this, [this, objectName, itemButtons] {
        for (QToolButton* b : itemButtons)
            b->setVisible(!b->isVisible());
        emit headerPressed(objectName);
    });
    return header;
}
