/*
 * Carries out the Prompter questions and notices with modal QMessageBox dialogs. Each box is owned
 * by m_owner or, when that is null, by the active window. nameButtons relabels the standard
 * buttons in Chinese after they are set. Each method then maps the clicked button back to
 * Prompter's answer types.
 */
#include "common/ui/MessageBoxPrompter.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace {

void nameButtons(QMessageBox& box)
{
    // Only buttons the box actually has are relabelled; for the others, button() gives null and
    // they are passed over.
    const std::pair<QMessageBox::StandardButton, const char16_t*> names[] = {
        {QMessageBox::Ok, u"确定"}, {QMessageBox::Cancel, u"取消"},
        {QMessageBox::Yes, u"是"}, {QMessageBox::No, u"否"}};
    for (const auto& [which, name] : names)
        if (QAbstractButton* b = box.button(which))
            b->setText(QString::fromUtf16(name));
}

} // namespace

Prompter::Answer MessageBoxPrompter::ask(const QString& text, const QString& caption)
{
    QMessageBox box(m_owner ? m_owner : QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    nameButtons(box);
    const int r = box.exec();
    // Closing the box counts as Escape, and so as Cancel; any result other than Yes or No also
    // maps to Cancel.
    return r == QMessageBox::Yes ? Answer::Yes : r == QMessageBox::No ? Answer::No : Answer::Cancel;
}

void MessageBoxPrompter::buildChoice(QMessageBox& box, const QString& text,
                                     const QString& caption, const QStringList& buttons)
{
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    QAbstractButton* last = nullptr;
    for (const QString& label : buttons)
        last = box.addButton(label, QMessageBox::ActionRole);
    // The last label is both the default and the Escape button, so closing the box answers as if
    // that button were clicked.
    if (auto* b = qobject_cast<QPushButton*>(last))
        box.setDefaultButton(b);
    box.setEscapeButton(last);
}

int MessageBoxPrompter::choose(const QString& text, const QString& caption,
                               const QStringList& buttons)
{
    QMessageBox box(m_owner ? m_owner : QApplication::activeWindow());
    buildChoice(box, text, caption, buttons);
    box.exec();
    // The index is taken from the box's own button list, which holds only the ActionRole buttons
    // added in buildChoice. With no click the answer is the last index, and an empty list gives
    // -1.
    const int i = int(box.buttons().indexOf(box.clickedButton()));
    return i < 0 ? int(buttons.size()) - 1 : i;
}

bool MessageBoxPrompter::show(const QString& text, const QString& caption, Icon icon,
                              Buttons buttons)
{
    QMessageBox box(m_owner ? m_owner : QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    // The Safe variants make the negative button the default, so pressing Enter does not confirm.
    case Buttons::OkCancelSafe:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        break;
    case Buttons::YesNoSafe:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        break;
    }
    nameButtons(box);
    const int r = box.exec();
    // True only when the result is Ok or Yes.
    return r == QMessageBox::Ok || r == QMessageBox::Yes;
}
