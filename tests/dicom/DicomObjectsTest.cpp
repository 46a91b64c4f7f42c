/*
 * Builds a secondary capture object from a small JPEG with DicomObjects::still, converts its
 * dataset to UTF-8 the way the archive decodes it, and checks one attribute at a time. SetUp
 * writes a fresh picture and gives each test a new study and instance identity. value() rebuilds
 * the whole object on every call, so a test can change m_study between reads. Every case is tried
 * under both GB18030 and ISO_IR 192, so the decoded result must be the same whichever character
 * set the object declares.
 */
#include "dicom/DicomObjects.h"
#include "support/TestSupport.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Objects made from a small picture, read back as the archive reads them.
class DicomObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The JPEG lives in the fixture's temporary folder and is removed with the fixture.
        m_jpeg = m_dir.filePath(QStringLiteral("still.jpg"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // ASSERT stops the test here if the picture cannot be written, since every later read
        // depends on it.
        ASSERT_TRUE(image.save(m_jpeg, "jpg", 85));
        m_study.patientName = QStringLiteral("王小东");
        m_study.patientId = QStringLiteral("PID1");
        m_study.studyInstanceUid = DicomObjects::newUid();
        m_study.studyTime = QDateTime::currentDateTime();
        m_instance.sopClassUid = QString::fromLatin1(DicomObjects::SecondaryCapture);
        m_instance.sopInstanceUid = DicomObjects::newUid();
        // Series UID derived from the study UID with series number 1, so it follows whatever study
        // UID the test ends up with.
        m_instance.seriesInstanceUid = DicomObjects::seriesUid(m_study.studyInstanceUid, 1);
        m_instance.contentTime = QDateTime::currentDateTime();
    }
    // The value as the archive decodes it.
    QString value(const DcmTagKey& tag)
    {
        QString error;
        std::unique_ptr<DcmFileFormat> file =
            DicomObjects::still(m_jpeg, m_study, m_instance, &error);
        // EXPECT rather than ASSERT, because this helper returns a value; on failure it returns an
        // empty string.
        EXPECT_TRUE(file) << error.toStdString();
        if (!file)
            return {};
        DcmDataset& ds = *file->getDataset();
        // Converting first makes the read below independent of the declared character set, as the
        // archive sees it.
        EXPECT_TRUE(ds.convertToUTF8().good());
        OFString v;
        // The returned status is not checked; only the comparison in the caller decides the test.
        ds.findAndGetOFStringArray(tag, v);
        return QString::fromUtf8(v.c_str());
    }

    QTemporaryDir m_dir;
    QString m_jpeg;
    DicomStudy m_study;
    DicomInstance m_instance;
};

TEST_F(DicomObjectsTest, PatientSexIsTheCodeOfTheStoredSex)
{
    // Each stored sex text must come out as the DICOM code M, F or O, and an empty sex must stay
    // empty.
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"男", "M"}, {u"女", "F"}, {u"未知", "O"}, {u"", ""}};
    for (const auto& [stored, code] : cases) {
        m_study.sex = QString::fromUtf16(stored);
        for (const char* charset : {"GB18030", "ISO_IR 192"}) {
            m_study.characterSet = QString::fromLatin1(charset);
            EXPECT_EQ(value(DCM_PatientSex), QString::fromLatin1(code))
                << m_study.sex.toStdString() << ' ' << charset;
        }
    }
}

// Groups and components go as written; a backslash stays inside the one value.
TEST_F(DicomObjectsTest, NamesKeepTheirPartsAndOneValue)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"Wang^Xiaodong=王^小东", u"Wang^Xiaodong=王^小东"},
        {u"O'Brien^Françoise", u"O'Brien^Françoise"},
        {u"王\\小东", u"王＼小东"}};
    for (const auto& [name, sent] : cases) {
        m_study.patientName = QString::fromUtf16(name);
        for (const char* charset : {"GB18030", "ISO_IR 192"}) {
            m_study.characterSet = QString::fromLatin1(charset);
            EXPECT_EQ(value(DCM_PatientName), QString::fromUtf16(sent)) << charset;
        }
    }
}

} // namespace
