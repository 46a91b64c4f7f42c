#pragma once

#include <QDialog>

#include <optional>

class Prompter;
class QLineEdit;

// 输入字符: the name of a new knowledge-base node. OK with an empty name is refused and the
// window stays open.
class TFormInputText : public QDialog
{
    Q_OBJECT
public:
    TFormInputText(Prompter& prompter, QWidget* parent = nullptr);

    // Shows the window; the entered name, none when cancelled.
    static std::optional<QString> ask(Prompter& prompter, QWidget* parent);

    void accept() override;

    QLineEdit* Edit1 = nullptr;

private:
    Prompter& m_prompter;
};
