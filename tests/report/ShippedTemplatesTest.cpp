/*
 * Fills a study row with long values, then renders every shipped report template to PDF and checks
 * the values survive on paper. The first test fills every sized text column to its limit. It then
 * compares the PDF's text against the columns each template names, checks that filled memo boxes
 * do not overlap, and checks that a square picture sits centred in each picture frame. The second
 * test stores realistic identifiers and checks each one stays on a single extracted text line. For
 * one template it repeats that check on LibreOffice's layout of the exported document.
 */
#include "data/Schema.h"
#include "report/ReportAliases.h"
#include "report/ReportImages.h"
#include "report/StudyReport.h"
#include "report/engine/FrExport.h"
#include "report/engine/FrPainter.h"
#include "support/DbFixture.h"
#include "support/PdfText.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Columns that hold numbers and codes rather than words.
bool isCode(const QString& column)
{
    // Anchored at both ends and case-insensitive, so only these whole column names count as codes,
    // whatever their case in the schema.
    static const QRegularExpression code(
        QStringLiteral("^(patient_guid|study_guid|study_number\\d|patient_identity|"
                       "patient_insurance|patient_telephone|report_guid|study_instance)$"),
        QRegularExpression::CaseInsensitiveOption);
    // Any column not matched here is filled with ideographs by longValue.
    return code.match(column).hasMatch();
}

// A value of exactly `bytes` GBK bytes, different for every column: ideographs for words,
// digits and capitals for codes.
QString longValue(const QString& column, int bytes, int seed)
{
    // Ideographs take two GBK bytes each, so half the byte budget is spent on them and an odd
    // budget is topped up with one ASCII digit.
    static const QString words = QStringLiteral(
        "心血管内科二病区肝胆胰脾双肾输尿管膀胱前列腺甲状腺乳腺颈部淋巴结子宫附件腹主动脉"
        "下腔静脉门静脉胆囊结石伴慢性炎症待排除占位性病变复查随访建议进一步检查左右侧");
    // Indexing is modulo the string length, so any seed and byte count stay in range; for seed 1
    // and 5 bytes a code column gets offsets 7 to 11, giving "789AB".
    static const QString codes = QStringLiteral("0123456789ABCDEFGHJKLMNPQRSTUVWXYZ");
    QString v;
    if (isCode(column)) {
        for (int i = 0; i < bytes; ++i)
            v += codes[(seed * 7 + i) % codes.size()];
        return v;
    }
    for (int i = 0; i < bytes / 2; ++i)
        v += words[(seed * 11 + i) % words.size()];
    if (bytes % 2)
        v += QLatin1Char('9');
    return v;
}

// Strips all whitespace so a value the PDF text extractor broke across lines still matches as one
// run, while a value that lost characters does not.
QString squeeze(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

// Every shipped report template, filled with a study whose every text column is as long as
// the column allows, keeps each value whole on paper: no field is cut, none runs off.
TEST(ShippedTemplatesTest, NoTemplateCutsAFieldOfMaximumLength)
{
    TempWorkspace ws(false);
    Database db(QStringLiteral("shipped-templates"));
    QString error;
    ASSERT_TRUE(db.open(ws.settings(), ws.path(), &error)) << error.toStdString();
    const TableDef* study = Schema::table(QStringLiteral("Study"));
    ASSERT_NE(study, nullptr);
    ColumnValues row;
    QHash<QString, QString> values; // column (lower case) -> value
    int seed = 0;
    for (const ColumnDef& c : study->columns) {
        // Only text columns with a positive declared size have a maximum length to fill.
        if (c.type != ColType::Text || c.size <= 0)
            continue;
        // patient_sex gets an ordinary value instead of filler; every other column gets a distinct
        // filler because the seed grows per column.
        const QString v = c.name == QLatin1String("patient_sex")
                              ? QStringLiteral("女")
                              : longValue(c.name, c.size, ++seed);
        row.emplace_back(c.name, v);
        // Keys are lower-cased so they can be matched against template fields mapped through the
        // aliases, whose case may differ.
        values.insert(c.name.toLower(), v);
    }
    // The examination time and finding get ordinary values; they are not in the values map, so
    // they are never checked below.
    row.emplace_back(QStringLiteral("study_dttm"), QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
    row.emplace_back(QStringLiteral("report_finding"), QStringLiteral("肝脏形态大小正常。"));
    const qint64 key = db.insertRow(QStringLiteral("Study"), QStringLiteral("study_key"), row);
    ASSERT_GT(key, 0);

    const ReportAliases aliases;
    QHash<QString, QString> columnOf; // alias -> column
    for (const QString& a : aliases.list())
        columnOf.insert(a.section(QLatin1Char('='), 1), a.section(QLatin1Char('='), 0, 0));
    // In the .fr3 source the quotes around a field name are written as the &#34; entity; the
    // capture is the alias between them.
    const QRegularExpression field(QStringLiteral("frxDBDataset\\.&#34;([^&]+)&#34;"));

    int templates = 0;
    QDirIterator it(QStringLiteral(USWS_SOURCE_DIR "/resources/doc"), {QStringLiteral("*.fr3")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        ++templates;
        StudyReport report(db, aliases);
        // A template that fails to load aborts the test instead of being skipped.
        ASSERT_TRUE(report.load(path, key, {QStringLiteral("医院"), QStringLiteral("报告")}));
        const QString pdf = ws.path() + QStringLiteral("long.pdf");
        // The same PDF path is overwritten for each template, and every prepared page from 0 to
        // pageCount - 1 is written.
        ASSERT_TRUE(FrPainter::writePdf(report.engine().prepared(), pdf, &error, 0,
                                        report.engine().pageCount() - 1))
            << error.toStdString();
        const QString text = squeeze(pdfText(pdf, {QStringLiteral("-raw")}));
        // Setting USWS_KEEP_PDF to a directory keeps a copy of each rendered PDF there, named
        // after its template.
        if (qEnvironmentVariableIsSet("USWS_KEEP_PDF"))
            QFile::copy(pdf, qEnvironmentVariable("USWS_KEEP_PDF") + QLatin1Char('/') +
                                 QFileInfo(path).completeBaseName() + QStringLiteral(".pdf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        QSet<QString> shown;
        // An alias with no mapped column yields an empty key, which the values check below skips.
        for (auto m = field.globalMatch(source); m.hasNext();)
            shown.insert(columnOf.value(m.next().captured(1)).toLower());
        int checked = 0;
        for (const QString& column : shown) {
            if (!values.contains(column))
                continue;
            ++checked;
            EXPECT_TRUE(text.contains(values[column]))
                << column.toStdString() << " = " << values[column].toStdString();
        }
        // Each template must show at least one filled column, otherwise a template the regex
        // cannot read would pass unchecked.
        EXPECT_GT(checked, 0);

        // No text runs into another: the boxes of the filled memos do not overlap.
        for (const FrPreparedPage& page : report.engine().prepared().pages) {
            // Only memos with visible text are compared, so empty placeholder boxes may share
            // space.
            std::vector<const FrObject*> texts;
            for (const FrObject& o : page.items)
                if (o.kind == FrObjectKind::Memo && !o.text.trimmed().isEmpty())
                    texts.push_back(&o);
            for (size_t a = 0; a < texts.size(); ++a)
                for (size_t b = a + 1; b < texts.size(); ++b) {
                    const QRectF ra(texts[a]->left, texts[a]->top, texts[a]->width,
                                    texts[a]->height);
                    const QRectF rb(texts[b]->left, texts[b]->top, texts[b]->width,
                                    texts[b]->height);
                    // Each box is shrunk by one unit on every side, so boxes that meet or overlap
                    // by up to two units still pass; a box spanning 0–100 and one starting at 99
                    // shrink to 1–99 and 100 onward.
                    EXPECT_FALSE(ra.adjusted(1, 1, -1, -1).intersects(rb.adjusted(1, 1, -1, -1)))
                        << texts[a]->name.toStdString() << " / " << texts[b]->name.toStdString();
                }
        }

        // A study picture of another shape sits in the middle of its frame.
        QImage square(300, 300, QImage::Format_RGB32);
        // The pictures are replaced only after the PDF was written, so this does not change the
        // text checks above.
        square.fill(Qt::red);
        report.engine().forEachObject([&](int, FrObject& o) {
            // Returning true keeps the walk going; reserved pictures are left as they are.
            if (o.kind != FrObjectKind::Picture || ReportImages::isReservedPicture(o.name))
                return true;
            o.picture = square;
            const QImage shown = FrPainter::renderItem(o, 96);
            // Scanning only the middle row finds the square's left and right edges inside the
            // rendered frame.
            const int y = shown.height() / 2;
            int left = 0, right = shown.width() - 1;
            while (left < right && shown.pixel(left, y) != QColor(Qt::red).rgb())
                ++left;
            while (right > left && shown.pixel(right, y) != QColor(Qt::red).rgb())
                --right;
            // The empty margins on each side must match within 3 pixels.
            EXPECT_NEAR(left, shown.width() - 1 - right, 3) << o.name.toStdString();
            return true;
        });
    }
    // At least 10 templates must be found, so a wrong source path cannot make the loop pass
    // vacuously.
    EXPECT_GE(templates, 10);
}

// Numbers and identifiers of the lengths hospitals use stand on one line in every shipped
// template: an 18-character 住院号 is never "…234" with a lone "5" below.
TEST(ShippedTemplatesTest, IdentifiersShrinkToTheirBoxAndNeverWrap)
{
    TempWorkspace ws(false);
    Database db(QStringLiteral("shipped-identifiers"));
    QString error;
    ASSERT_TRUE(db.open(ws.settings(), ws.path(), &error)) << error.toStdString();
    // An 18-character and an 11-character code plus shorter ones, stored in columns various
    // templates print.
    const QStringList codes = {QStringLiteral("ZY2026121400012345"),
                               QStringLiteral("MZ2026121400067890"), QStringLiteral("20261214003"),
                               QStringLiteral("B2-1207")};
    const qint64 key = db.insertRow(
        QStringLiteral("Study"), QStringLiteral("study_key"),
        {{QStringLiteral("patient_name"), QStringLiteral("王小红")},
         {QStringLiteral("study_number2"), codes[0]},
         {QStringLiteral("study_number1"), codes[1]},
         {QStringLiteral("patient_guid"), codes[2]},
         {QStringLiteral("study_number3"), codes[3]},
         {QStringLiteral("study_dttm"), QDateTime(QDate(2026, 12, 14), QTime(9, 30))}});
    ASSERT_GT(key, 0);
    const ReportAliases aliases;
    QDirIterator it(QStringLiteral(USWS_SOURCE_DIR "/resources/doc"), {QStringLiteral("*.fr3")},
                    QDir::Files, QDirIterator::Subdirectories);
    int templates = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        ++templates;
        StudyReport report(db, aliases);
        ASSERT_TRUE(report.load(path, key, {QStringLiteral("医院"), QStringLiteral("报告")}));
        const QString pdf = ws.path() + QStringLiteral("codes.pdf");
        // Every page is written here, unlike the range passed in the first test.
        ASSERT_TRUE(FrPainter::writePdf(report.engine().prepared(), pdf, &error));
        // Splitting on line breaks lets the check require each code to sit within a single
        // extracted line, so a code wrapped onto a second line fails.
        const QStringList lines = pdfText(pdf, {QStringLiteral("-raw")}).split(QLatin1Char('\n'));
        int shown = 0;
        for (const QString& code : codes) {
            bool inTemplate = false;
            // Only codes that some object's trimmed text equals exactly are checked for this
            // template.
            report.engine().forEachObject([&](int, FrObject& o) {
                // Once a match is found, inTemplate stays true and the callback returns false from
                // then on.
                inTemplate = inTemplate || o.text.trimmed() == code;
                return !inTemplate;
            });
            if (!inTemplate)
                continue;
            ++shown;
            bool whole = false;
            for (const QString& line : lines)
                whole = whole || line.contains(code);
            EXPECT_TRUE(whole) << code.toStdString();
        }
        // Each template must show at least two of the four codes as whole boxes.
        EXPECT_GE(shown, 2);

        // The Word file too, as a word processor lays it out (LibreOffice here).
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        // The LibreOffice check needs soffice on the PATH and runs only for the one template whose
        // file name ends as given.
        if (soffice.isEmpty() || !path.endsWith(QStringLiteral("A4-3 三幅图像.fr3")))
            continue;
        const QString doc = ws.path() + QStringLiteral("codes.doc");
        // The exporter is chosen from the target file name; a null result fails the assertion
        // before write is called.
        const auto rtf = FrExport::forFile(doc);
        ASSERT_TRUE(rtf && rtf->write(report.engine().prepared(), doc));
        // A private LibreOffice profile under the workspace is passed with -env:UserInstallation,
        // and the converted PDF keeps the input's base name in the word directory.
        programOutput(
            soffice,
            {QStringLiteral("-env:UserInstallation=file://") + ws.path() + QStringLiteral("lo"),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
             QStringLiteral("--outdir"), ws.path() + QStringLiteral("word"), doc},
            180000);
        const QStringList wordLines =
            pdfText(ws.path() + QStringLiteral("word/codes.pdf"), {QStringLiteral("-raw")})
                .split(QLatin1Char('\n'));
        // Here all four codes are required, whether or not the template showed them as their own
        // boxes.
        for (const QString& code : codes) {
            bool whole = false;
            for (const QString& line : wordLines)
                whole = whole || line.contains(code);
            EXPECT_TRUE(whole) << "Word: " << code.toStdString() << "\n"
                               << wordLines.join(QLatin1Char('|')).toStdString();
        }
    }
    EXPECT_GE(templates, 10);
}

} // namespace
