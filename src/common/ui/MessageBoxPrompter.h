#pragma once

#include "common/Prompter.h"

class QMessageBox;
class QWidget;

// Real message boxes, owned by the given window (or the active one).
class MessageBoxPrompter : public Prompter
{
public:
    explicit MessageBoxPrompter(QWidget* owner = nullptr) : m_owner(owner) {}
    bool show(const QString& text, const QString& caption, Icon icon, Buttons buttons) override;
    Answer ask(const QString& text, const QString& caption) override;
    int choose(const QString& text, const QString& caption, const QStringList& buttons) override;
    // The box choose() shows (the buttons in order, the last one the default and escape).
    static void buildChoice(QMessageBox& box, const QString& text, const QString& caption,
                            const QStringList& buttons);

private:
    QWidget* m_owner;
};
