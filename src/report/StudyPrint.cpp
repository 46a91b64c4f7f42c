#include "report/StudyPrint.h"

#include "common/Prompter.h"
#include "data/Database.h"
#include "data/DbError.h"

void StudyPrint::print()
{
    const qint64 key = m_s.currentStudy().key;
    if (key <= 0) {
        m_s.window.prompter.info(QStringLiteral("请先选择或新增一位病人，再打印报告。"));
        return;
    }
    // A report without a name is printed only when the doctor says so (nothing is saved
    // otherwise), as a new study without a name is asked about.
    if (m_s.currentStudy().name.trimmed().isEmpty() &&
        !m_s.window.prompter.show(
            QStringLiteral("病人姓名为空，报告上将没有姓名。\n\n是否仍要保存并打印？"),
            QStringLiteral("提示"), Prompter::Icon::Question, Prompter::Buttons::OkCancelSafe))
        return;
    // A save that did not go through (another workstation saved or deleted the study, a
    // text too long) prints nothing: the report columns would be written without the check.
    if (!m_s.save())
        return;
    const Study saved = m_s.currentStudy();
    // The study on screen is the one saved: a save never moves it to another study.
    if (saved.key != key)
        return;
    try {
        if (!StudyReport::writeReportColumns(m_s.window.db, key, saved.finding, saved.diagnosis,
                                             saved.transcriber, saved.diagnostician,
                                             saved.positive)) {
            m_s.window.prompter.warning(StudyGone::text() + QStringLiteral("，不能打印。"),
                                        QStringLiteral("提示信息"));
            return;
        }
    } catch (const DbError& e) {
        m_s.window.prompter.error(e.message(), QStringLiteral("错误提示"));
        return;
    }
    // Pictures taken in another room come from the image server before the report is laid
    // out; the doctor is told which could not be fetched.
    fetchPicturesOrSay(key);
    const Study shown = m_s.currentStudy();
    PrintJob job = m_s.window;
    job.studyKey = key;
    job.bodyPart = shown.bodyPart;
    job.stripSelection = shown.chosen;
    job.resolve = m_s.pictures.resolve;
    if (m_s.pictures.archiveFolder)
        job.archiveFolder = [folder = m_s.pictures.archiveFolder, key] { return folder(key); };
    if (m_s.pictures.archived)
        job.archived = [archived = m_s.pictures.archived, key](const QString& path) {
            archived(key, path);
        };
    m_s.printWindow(std::move(job));
}

QStringList StudyPrint::fetchPictures(qint64 studyKey)
{
    m_lastFetchError.clear();
    const Pictures& pictures = m_s.pictures;
    if (!pictures.networked)
        return {};
    QStringList wanted;
    QStringList stills;
    try {
        QSqlQuery q = m_s.window.db.query(
            QStringLiteral("select image_path, image_name from images where study_key = ? "
                           "order by image_key"),
            {studyKey});
        while (q.next()) {
            const QString folder = q.value(0).toString();
            const QString name = q.value(1).toString();
            if (!ReportImages::isStillPath(name))
                continue;
            const QString relative = folder + QLatin1Char('\\') + name;
            stills << relative;
            if (!pictures.available(folder, name))
                wanted << relative;
        }
    } catch (const DbError& e) {
        m_lastFetchError = e.message();
        return {};
    }
    pictures.refreshMarks(stills);
    if (wanted.isEmpty())
        return {};
    const Progress progress =
        m_s.progressWindow ? m_s.progressWindow(int(wanted.size())) : Progress{};
    QStringList missing = pictures.fetch(
        wanted, [&progress](int done, int) { return !progress || progress(done); },
        &m_lastFetchError);
    for (QString& m : missing)
        m = m.section(QLatin1Char('\\'), -1);
    return missing;
}

void StudyPrint::fetchPicturesOrSay(qint64 studyKey)
{
    if (const QStringList missing = fetchPictures(studyKey); !missing.isEmpty())
        m_s.window.prompter.warning(m_s.pictures.missingMessage(missing, m_lastFetchError),
                                    QStringLiteral("提示"));
}
