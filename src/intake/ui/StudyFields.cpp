/*
 * Keeps a snapshot of the two report texts and of the age with its 阳性 mark, so that a change can
 * be told. It asks before the doctor leaves a changed study, and it checks that the bound row
 * still holds the study on screen.
 */
#include "intake/ui/StudyFields.h"

#include "common/Prompter.h"
#include "data/DataSet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

void StudyFields::markReportSaved()
{
    // A missing editor counts as empty text here, and reportChanged then skips it.
    m_savedFinding = RichEdtFinding ? RichEdtFinding->toPlainText() : QString();
    m_savedDiag = RichEdtDiag ? RichEdtDiag->toPlainText() : QString();
    m_savedAge = ageText();
}

QString StudyFields::ageText() const
{
    // With 阳性, which the save writes as well (the doctors are bound fields).
    QString t = RzEditAge && DbCmbAgeType
                    ? RzEditAge->text().trimmed() + DbCmbAgeType->currentText()
                    : QString();
    // The suffix is "\n+" or "\n-", so the age part always ends at the first line break.
    if (CheckBoxYX)
        t += CheckBoxYX->isChecked() ? QStringLiteral("\n+") : QStringLiteral("\n-");
    return t;
}

void StudyFields::markAgeSaved()
{
    // The age part only: an unsaved 阳性 stays a change to ask about.
    const qsizetype shown = ageText().indexOf(QLatin1Char('\n'));
    const qsizetype saved = m_savedAge.indexOf(QLatin1Char('\n'));
    // QString::left with -1 keeps the whole text when there is no break; for example, shown
    // "35岁\n+" and saved "30岁\n-" give "35岁\n-", so only the 阳性 is still a change.
    m_savedAge = ageText().left(shown) + (saved >= 0 ? m_savedAge.mid(saved) : QString());
}

bool StudyFields::reportChanged() const
{
    return (RichEdtFinding && RichEdtFinding->toPlainText() != m_savedFinding) ||
           (RichEdtDiag && RichEdtDiag->toPlainText() != m_savedDiag) || ageText() != m_savedAge;
}

bool StudyFields::confirmLeave()
{
    // No study on screen, nothing changed or no prompter set lets the switch go on without a
    // question.
    if (m_current.CurrentStudyKey <= 0 || !(reportChanged() || fieldsChanged()) || !m_leavePrompter)
        return true;
    switch (m_leavePrompter->ask(QStringLiteral("是否保存对当前病历的修改？"),
                                 QStringLiteral("提示信息"))) {
    case Prompter::Answer::Yes:
        // Without a save hook this answers false, so the study stays.
        return m_save && m_save();
    case Prompter::Answer::No:
        markReportSaved();
        dropFieldChanges();
        return true;
    case Prompter::Answer::Cancel:
        break;
    }
    return false;
}

bool StudyFields::holdsCurrentStudy(Prompter& prompter, const QString& gone)
{
    const qint64 key = m_current.CurrentStudyKey;
    if (key <= 0)
        return false;
    DataSet& r = row();
    // A closed row, or one with no current row or another study_key, means the study was deleted
    // elsewhere.
    if (r.isOpen() && r.currentRow() >= 0 &&
        r.field(QStringLiteral("study_key")).toLongLong() == key)
        return true;
    prompter.warning(gone, QStringLiteral("提示信息"));
    return false;
}
