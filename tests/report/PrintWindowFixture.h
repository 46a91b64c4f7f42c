/*
 * Sets up a gtest fixture for the print window tests. Each test gets a temporary workspace and
 * database, and the lowest study key is rewritten with a known patient, body part, finding and
 * unprinted state. Four image rows are added for that study, three JPEG stills and one empty AVI
 * clip, each with a file on disk. services() bundles these into the window's Services, and
 * places() and placePoint() read back which study pictures the built report holds and where they
 * lie in the preview. services() relies on m_study and m_paths, so it is only usable after SetUp
 * has run.
 */
#pragma once

#include "common/Configer.h"
#include "common/StartupSettings.h"
#include "data/DataModule.h"
#include "report/ReportAliases.h"
#include "report/ReportImages.h"
#include "report/ui/ReportExportCommands.h"
#include "report/ui/ReportImageList.h"
#include "report/ui/ReportPreview.h"
#include "report/ui/TFormPrintReport.h"
#include "settings/ui/TfrmOptionsConfig.h"
#include "support/DbFixture.h"
#include "support/PdfText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

class PrintWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // against a database that failed to open.
        ASSERT_TRUE(m_db.open(m_ws.settings(), m_ws.path(), &error)) << error.toStdString();
        m_study = m_db.scalar(QStringLiteral("select min(study_key) from Study")).toLongLong();
        m_db.execute(
            QStringLiteral(
                "update Study set patient_name = ?, study_bodypart = ?, report_finding = ?, "
                "report_state = 0 where study_key = ?"),
            {QStringLiteral("王小红"), QStringLiteral("肝脏"),
             QStringLiteral("肝脏形态大小正常，包膜光整。"), m_study});
        // The stored folder uses a backslash. The resolve function in services() turns it into a
        // forward-slash path under Image/.
        const QString folder = QStringLiteral("20261213\\S0000001");
        QDir().mkpath(m_ws.path() + QStringLiteral("Image/20261213/S0000001"));
        // Produces I1000001.jpg to I1000003.jpg and I1000004.avi, so m_paths[0..2] are the stills
        // and m_paths[3] is the clip.
        for (int i = 1; i <= 4; ++i) {
            const bool clip = i == 4;
            const QString name = QStringLiteral("I100000%1.%2")
                                     .arg(i)
                                     .arg(clip ? QStringLiteral("avi") : QStringLiteral("jpg"));
            m_db.insertRow(QStringLiteral("images"), QStringLiteral("image_key"),
                           {{QStringLiteral("study_key"), m_study},
                            {QStringLiteral("volume_key"), 1},
                            {QStringLiteral("image_name"), name},
                            {QStringLiteral("image_path"), folder},
                            {QStringLiteral("image_format"),
                             clip ? QStringLiteral("AVI") : QStringLiteral("JPG")}});
            const QString path = m_ws.path() + QStringLiteral("Image/20261213/S0000001/") + name;
            // The clip is created empty. Only its row and its existence matter, and the window is
            // expected to refuse it as a report image.
            if (clip) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            } else {
                QImage img(320, 240, QImage::Format_RGB32);
                // Hues of 80, 160 and 240 give each still different pixels.
                img.fill(QColor::fromHsv(i * 80, 200, 200));
                ASSERT_TRUE(img.save(path, "JPG"));
            }
            m_paths << path;
        }
        // The hospital name is written to the config file, so every Configer a test later opens on
        // the same path reads it back, services() copies it into s.texts, and tests look for it on
        // pages and in PDFs.
        Configer config(m_ws.ws().configPath());
        config.setHospitalName(QStringLiteral("澜川市第一人民医院"));
    }

    TFormPrintReport::Services services(Configer& config)
    {
        TFormPrintReport::Services s{.db = m_db,
                                     .prompter = m_prompter,
                                     .aliases = m_aliases,
                                     .config = config,
                                     .appPath = m_ws.path()};
        // Paper class 0 is the class whose templates the paper tests expect at A4 size.
        s.printMClss = 0;
        s.texts = {config.hospitalName(), config.reportTitle()};
        s.studyKey = m_study;
        s.bodyPart = QStringLiteral("肝脏");
        // All four names go in, clip included. The window itself must keep the clip out, as
        // ShowsTheTemplateForTheChosenCountWithTheChosenImages checks.
        for (const QString& path : m_paths) // three stills and the clip
            s.stripSelection << QFileInfo(path).fileName();
        // Example: folder "20261213\S0000001" and name "I1000001.jpg" give
        // <ws>/Image/20261213/S0000001/I1000001.jpg, which equals m_paths[0]. The folder is copied
        // because replace() changes its string in place and folder is const.
        s.resolve = [this](const QString& folder, const QString& name) -> QString {
            return m_ws.path() + QStringLiteral("Image/") +
                   QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')) + QLatin1Char('/') +
                   name;
        };
        // Archived report copies land in the study's own image folder.
        s.archiveFolder = [this]() -> QString {
            return m_ws.path() + QStringLiteral("Image/20261213/S0000001");
        };
        return s;
    }

    // The study pictures on the pages, place by place: the file shown, empty for none.
    static QStringList places(TFormPrintReport& w)
    {
        QStringList shown;
        w.report().forEachObject([&](int, FrObject& o) {
            // Pictures that ReportImages reports as reserved are skipped, so the list has one
            // entry per study-picture place. A place whose picture is null reads as empty even if
            // it keeps a file link.
            if (o.kind == FrObjectKind::Picture && !ReportImages::isReservedPicture(o.name))
                shown << (o.picture.isNull() ? QString() : o.fileLink);
            return true;
        });
        return shown;
    }

    // The viewport point at the middle of the n-th study picture.
    static QPoint placePoint(TFormPrintReport& w, int n)
    {
        QPoint at;
        int slot = 0;
        // Returning false stops the walk at the n-th study picture. If n is past the last place,
        // the default QPoint(0,0) is returned.
        w.report().forEachObject([&](int page, FrObject& o) {
            if (o.kind != FrObjectKind::Picture || ReportImages::isReservedPicture(o.name))
                return true;
            if (slot++ != n)
                return true;
            // The object's centre in report units is scaled and added to its page's top left.
            // Example: left 100 and width 200 at scale 0.5 give an x offset of 100.
            const double scale = w.frxPreview->scale();
            at = w.frxPreview->pageRect(page).topLeft() +
                 QPointF((o.left + o.width / 2) * scale, (o.top + o.height / 2) * scale).toPoint();
            return false;
        });
        return at;
    }

    // SetUp leaves this at 0, and a completed print is expected to set it to 1.
    int reportState()
    {
        return m_db
            .scalar(QStringLiteral("select report_state from Study where study_key = ?"), {m_study})
            .toInt();
    }

    // m_ws is declared before m_db, so the database is destroyed first and the workspace outlives
    // it.
    TempWorkspace m_ws;
    Database m_db{QStringLiteral("print-test")};
    RecordingPrompter m_prompter;
    ReportAliases m_aliases;
    qint64 m_study = 0;
    QStringList m_paths;
};

} // namespace
