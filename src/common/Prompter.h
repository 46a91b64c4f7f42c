#pragma once

#include <QString>

// Message boxes as the logic sees them. The workstation shows real boxes; tests record
// the texts and give scripted answers.
class Prompter
{
public:
    enum class Icon { Information, Warning, Error, Question };
    enum class Buttons { Ok, OkCancel, YesNo };

    virtual ~Prompter() = default;

    // Returns true when the user chose OK or Yes.
    virtual bool show(const QString& text, const QString& caption, Icon icon,
                      Buttons buttons = Buttons::Ok) = 0;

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
