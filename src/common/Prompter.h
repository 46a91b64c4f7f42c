#pragma once

#include <QString>
#include <QStringList>

// Message boxes as the logic sees them. The workstation shows real boxes; tests record
// the texts and give scripted answers.
class Prompter
{
public:
    enum class Icon { Information, Warning, Error, Question };
    // The *Safe forms are for questions whose OK or Yes deletes or overwrites something:
    // Cancel or No is the default button, so Enter does no harm.
    enum class Buttons { Ok, OkCancel, YesNo, OkCancelSafe, YesNoSafe };
    enum class Answer { Yes, No, Cancel };

    virtual ~Prompter() = default;

    // Returns true when the user chose OK or Yes.
    virtual bool show(const QString& text, const QString& caption, Icon icon,
                      Buttons buttons = Buttons::Ok) = 0;
    // 是 / 否 / 取消, with 是 the default. Where no third answer can be given, Yes or No.
    virtual Answer ask(const QString& text, const QString& caption)
    {
        return show(text, caption, Icon::Question, Buttons::YesNo) ? Answer::Yes : Answer::No;
    }

    // A question with buttons of its own; returns the index of the one chosen. The last
    // button is the harmless one: Enter and Esc give it.
    virtual int choose(const QString& text, const QString& caption, const QStringList& buttons)
    {
        const Answer a = ask(text, caption);
        const int last = int(buttons.size()) - 1;
        return qMin(last, a == Answer::Yes ? 0 : a == Answer::No ? 1 : 2);
    }

    void info(const QString& text, const QString& caption = defaultCaption())
    {
        show(text, caption, Icon::Information);
    }
    void error(const QString& text, const QString& caption = defaultCaption())
    {
        show(text, caption, Icon::Error);
    }
    void warning(const QString& text, const QString& caption = defaultCaption())
    {
        show(text, caption, Icon::Warning);
    }

    static QString defaultCaption() { return QStringLiteral("澜川超声工作站"); }
};
