#pragma once

#include "common/Prompter.h"

class QWidget;

// Real message boxes, owned by the given window (or the active one).
class MessageBoxPrompter : public Prompter
{
public:
    explicit MessageBoxPrompter(QWidget* owner = nullptr) : m_owner(owner) {}
    bool show(const QString& text, const QString& caption, Icon icon, Buttons buttons) override;
    Answer ask(const QString& text, const QString& caption) override;

private:
    QWidget* m_owner;
};
