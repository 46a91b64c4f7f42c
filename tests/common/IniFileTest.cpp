/*
 * Tests IniFile, which reads and writes Configer.ini, and Configer, the typed settings built on
 * it. The fixture gives each test an empty temporary folder. writeGbk stores text as GBK bytes and
 * raw reads the file back so results can be compared byte for byte. The tests cover
 * case-insensitive lookup, number parsing, edits that touch only their own line, characters and
 * lengths GBK storage cannot hold, UTF-8 files and oversized files, and changes made by other
 * programs.
 */
#include "common/IniFile.h"
#include "common/Configer.h"
#include "common/GbkText.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>

namespace {

class IniFileTest : public ::testing::Test
{
protected:
    // The file need not exist: several tests start with nothing at this path.
    QString path() const { return m_dir.path() + QStringLiteral("/Configer.ini"); }
    void writeGbk(const QString& text)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(GbkText::encode(text));
    }
    // Ignores a failed open, so a missing file reads as an empty array.
    QByteArray raw() const
    {
        QFile f(path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // QTemporaryDir deletes the folder and its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(IniFileTest, ReadsValuesAsTheWorkstationReadsThem)
{
    writeGbk(QStringLiteral(
        "; 注释\r\n[Setup]\r\nIsSingle=0\r\nportnum = 3 \r\nhexa=$1F\r\nhexb=0x20\r\n"
        "word=true\r\nmixed=12abc\r\nneg=-5\r\n[print]\r\nprintMClss=2\r\n"
        "[Column.report_state]\r\nbvisible=1\r\n[ReportStyle]\r\n"
        "HospitalName=澜川市人民医院\r\nQuoted=\"带引号\"\r\n"));
    const IniFile ini(path());
    struct IntCase
    {
        const char* section;
        const char* key;
        int def;
        int expected;
    };
    // Sections and keys match regardless of case. $1F and 0x20 read as hex 31 and 32, and a value
    // with trailing spaces still reads. "true" and "12abc" are not whole integers, so they give
    // the default, as a missing key or section does.
    const IntCase ints[] = {
        {"Setup", "portnum", 0, 3},    {"setup", "PORTNUM", 0, 3},  {"Setup", "hexa", 0, 31},
        {"Setup", "hexb", 0, 32},      {"Setup", "word", 7, 7},     {"Setup", "mixed", 9, 9},
        {"Setup", "neg", 0, -5},       {"Setup", "absent", 60, 60}, {"Nowhere", "portnum", 4, 4},
        {"Print", "printMClss", 0, 2},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(
            ini.readInteger(QString::fromLatin1(c.section), QString::fromLatin1(c.key), c.def),
            c.expected)
            << c.section << '/' << c.key;

    // IsSingle=0 reads as false even though the default passed is true.
    EXPECT_FALSE(ini.readBool(QStringLiteral("Setup"), QStringLiteral("IsSingle"), true));
    // "true" is not a number: the reader's default, not true.
    EXPECT_FALSE(ini.readBool(QStringLiteral("Setup"), QStringLiteral("word"), false));
    EXPECT_TRUE(
        ini.readBool(QStringLiteral("Column.report_state"), QStringLiteral("bVisible"), false));
    EXPECT_EQ(ini.readString(QStringLiteral("reportstyle"), QStringLiteral("hospitalname"), {}),
              QStringLiteral("澜川市人民医院"));
    // Surrounding double quotes are dropped from a read value.
    EXPECT_EQ(ini.readString(QStringLiteral("ReportStyle"), QStringLiteral("Quoted"), {}),
              QStringLiteral("带引号"));
    EXPECT_EQ(ini.readString(QStringLiteral("ReportStyle"), QStringLiteral("ReportTitle"),
                             QStringLiteral("超声报告单")),
              QStringLiteral("超声报告单"));
}

TEST_F(IniFileTest, MissingFileGivesDefaultsAndAWriteCreatesIt)
{
    IniFile ini(path());
    EXPECT_EQ(ini.readInteger(QStringLiteral("Setup"), QStringLiteral("RecordLength"), 60), 60);
    ASSERT_TRUE(ini.writeString(QStringLiteral("UserInfo"), QStringLiteral("User"),
                                QStringLiteral("张明")));
    EXPECT_EQ(raw(), GbkText::encode(QStringLiteral("[UserInfo]\r\nUser=张明\r\n")));
}

// A write rewrites the matching line in place, whatever its case. A new key goes at the end of its
// section, before the blank line. A new section is added at the end after a blank line, and CR and
// LF in a value become spaces.
TEST_F(IniFileTest, WriteKeepsEverythingElseInPlace)
{
    const QString before =
        QStringLiteral("; 工作站设置\r\n[DBPARAM]\r\nDBSERVER=db1\r\n\r\n[Setup]\r\n"
                       "IsSingle=1\r\n; 注释行\r\nportnum=0\r\n\r\n[Other]\r\nA=1\r\n");
    writeGbk(before);
    IniFile ini(path());
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("setup"), QStringLiteral("PORTNUM"), 2));
    ASSERT_TRUE(ini.writeBool(QStringLiteral("Setup"), QStringLiteral("useaudio"), true));
    ASSERT_TRUE(ini.writeString(QStringLiteral("New"), QStringLiteral("Key"),
                                QStringLiteral("值\r\n[Evil]")));
    EXPECT_EQ(
        GbkText::decode(raw()),
        QStringLiteral("; 工作站设置\r\n[DBPARAM]\r\nDBSERVER=db1\r\n\r\n[Setup]\r\nIsSingle=1\r\n"
                       "; 注释行\r\nportnum=2\r\nuseaudio=1\r\n\r\n[Other]\r\nA=1\r\n\r\n[New]\r\n"
                       "Key=值  [Evil]\r\n"));
    // The value written on one line cannot open a section of its own.
    EXPECT_EQ(ini.readString(QStringLiteral("Evil"), QStringLiteral("Key"), QStringLiteral("-")),
              QStringLiteral("-"));
}

TEST_F(IniFileTest, GbkRoundTripAndLengthLimit)
{
    IniFile ini(path());
    const QString text = QStringLiteral("超声所见：肝脏大小形态正常");
    ASSERT_TRUE(ini.writeString(QStringLiteral("S"), QStringLiteral("K"), text));
    // A file that did not exist is created with the section header, and every line ends in CRLF.
    EXPECT_EQ(raw(), GbkText::encode(QStringLiteral("[S]\r\nK=")) + GbkText::encode(text) + "\r\n");
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("K"), {}), text);

    // What is stored is read back whole: a longer value is refused, not cut on reading.
    const QByteArray stored = raw();
    // 3000 characters exceed MaxStringLength, 2047 by the error text. The refusal explains why and
    // leaves the file unchanged.
    EXPECT_FALSE(ini.writeString(QStringLiteral("S"), QStringLiteral("Long"),
                                 QString(3000, QLatin1Char('x'))));
    EXPECT_TRUE(ini.error().contains(QStringLiteral("最多 2047 个"))) << ini.error().toStdString();
    EXPECT_EQ(raw(), stored);
    // Nor is a name that would read back as another (a value's line breaks become blanks).
    for (const auto& [section, key, value] :
         {std::tuple{u"S\nT", u"K", u"v"}, std::tuple{u"S]x", u"K", u"v"},
          std::tuple{u"S", u"K=2", u"v"}, std::tuple{u"S", u"K\x1b", u"v"}}) {
        EXPECT_FALSE(ini.writeString(QString::fromUtf16(section), QString::fromUtf16(key),
                                     QString::fromUtf16(value)));
        EXPECT_FALSE(ini.error().isEmpty());
    }
    EXPECT_EQ(raw(), stored);
    // A value of exactly MaxStringLength is accepted and read back whole.
    const QString longest(IniFile::MaxStringLength, QLatin1Char('y'));
    ASSERT_TRUE(ini.writeString(QStringLiteral("S"), QStringLiteral("Long"), longest));
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("Long"), {}), longest);
}

TEST_F(IniFileTest, ConfigerDefaultsOfAnEmptyFile)
{
    // The file does not exist yet, so every getter returns Configer's built-in default. Passing an
    // explicit fallback, as in compressor(QString()) or cropWidth(384), returns that fallback
    // instead.
    const Configer c(path());
    EXPECT_TRUE(c.isSingle());
    EXPECT_EQ(c.imeName(), QStringLiteral("不设置"));
    EXPECT_TRUE(c.useCompress());
    EXPECT_TRUE(c.showLastPat());
    EXPECT_FALSE(c.showSearch());
    EXPECT_EQ(c.recordLength(), 60);
    EXPECT_EQ(c.hospitalName(), QStringLiteral("医院名称"));
    EXPECT_EQ(c.reportTitle(), QStringLiteral("超声报告单"));
    EXPECT_FALSE(c.columnVisible(QStringLiteral("patient_name")));
    EXPECT_EQ(c.compressor(), QStringLiteral("DV Video Encoder"));
    EXPECT_EQ(c.compressor(QString()), QString());
    EXPECT_EQ(c.captureVideoSize(), QStringLiteral("720 x 576"));
    EXPECT_EQ(c.specialColor(), 0x8000);
    EXPECT_EQ(c.cropWidth(), 0);
    EXPECT_EQ(c.cropWidth(384), 384);
    EXPECT_EQ(c.dbType(), QStringLiteral("SQLITE"));
    EXPECT_EQ(c.ftpPassword(), QStringLiteral("tuvo"));
}

TEST_F(IniFileTest, ConfigerWritesWhatItReads)
{
    Configer c(path());
    c.setColumnVisible(QStringLiteral("patient_name"), true);
    c.setColumnWidth(QStringLiteral("patient_name"), 77);
    // The password comes back without its surrounding spaces.
    c.setDbPassword(QStringLiteral("  secret  "));
    c.setShowLastPat(false);
    EXPECT_TRUE(c.columnVisible(QStringLiteral("patient_name")));
    EXPECT_EQ(c.columnWidth(QStringLiteral("patient_name")), 77);
    EXPECT_EQ(c.dbPassword(), QStringLiteral("secret"));
    EXPECT_FALSE(c.showLastPat());
    // Column visibility is stored under the key bvisible as 1.
    EXPECT_TRUE(raw().contains("bvisible=1"));
}

// What GBK cannot hold is refused and named, the file stays as it was; a write changes only
// its own line, even beside bytes that are no text at all.
TEST_F(IniFileTest, AWriteNeverLosesCharactersOrTouchesOtherLines)
{
    // The comment line holds bytes that are not valid GBK text, and a later write must still keep
    // them byte for byte.
    const QByteArray before =
        GbkText::encode(QStringLiteral("[ReportStyle]\r\nHospitalName=澜川医院\r\n")) +
        QByteArray("; \x81\xff broken\r\n[Setup]\r\nportnum=0\r\n");
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    IniFile ini(path());
    // Each value holds a character outside GBK. The error must name that character, and the file
    // must stay as it was.
    const std::pair<QString, QString> refused[] = {{QStringLiteral("超声科😀"), QStringLiteral("😀")},
                                                   {QStringLiteral("𠀀号"), QStringLiteral("𠀀")}};
    for (const auto& [value, named] : refused) {
        EXPECT_FALSE(
            ini.writeString(QStringLiteral("ReportStyle"), QStringLiteral("HospitalName"), value));
        EXPECT_TRUE(ini.error().contains(named)) << ini.error().toStdString();
        EXPECT_EQ(raw(), before);
    }
    ASSERT_TRUE(ini.writeInteger(QStringLiteral("Setup"), QStringLiteral("portnum"), 3));
    // Only the portnum line changes; the undecodable bytes and everything else stay identical.
    EXPECT_EQ(raw(), QByteArray(before).replace("portnum=0", "portnum=3"));
}

// A Configer.ini an editor saved as UTF-8 reads as written, and the next write puts it back
// in GBK with the same text.
TEST_F(IniFileTest, AFileSavedAsUtf8IsReadAsUtf8AndWrittenBackInGbk)
{
    // UTF-8 with LF line ends. After the first write the whole file is GBK, still with LF, so
    // savedAsUtf8 turns false.
    const QString text =
        QStringLiteral("[ReportStyle]\nHospitalName=心血管内科二病区医院\n[Setup]\nportnum=0\n");
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    Configer config(path());
    EXPECT_TRUE(config.file().savedAsUtf8());
    EXPECT_EQ(config.hospitalName(), QStringLiteral("心血管内科二病区医院"));
    config.setPortNum(2);
    EXPECT_FALSE(config.file().savedAsUtf8());
    EXPECT_EQ(raw(), GbkText::encode(QString(text).replace(QStringLiteral("portnum=0"),
                                                           QStringLiteral("portnum=2"))));
    EXPECT_EQ(config.hospitalName(), QStringLiteral("心血管内科二病区医院"));
}

// A file far larger than any settings file is not read as settings: defaults, and writes
// refused with the reason. A file changed by another program is read again.
TEST_F(IniFileTest, AHugeFileIsRefusedAndAnotherProgramsWriteIsSeen)
{
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray line("[Setup]\r\nRecordLength=90\r\n");
        // Writes 64 KB comment lines until the file passes MaxFileSize. It is then too large:
        // reads give defaults, and writes are refused with the limit given in MB.
        while (f.size() <= IniFile::MaxFileSize)
            f.write(QByteArray(65536, ';') + "\r\n" + line);
    }
    IniFile ini(path());
    EXPECT_TRUE(ini.tooLarge());
    EXPECT_EQ(ini.readInteger(QStringLiteral("Setup"), QStringLiteral("RecordLength"), 60), 60);
    EXPECT_FALSE(ini.writeInteger(QStringLiteral("Setup"), QStringLiteral("RecordLength"), 30));
    EXPECT_TRUE(ini.error().contains(QStringLiteral("MB"))) << ini.error().toStdString();

    // The same IniFile object sees the smaller file, so the size check is made again on each
    // access.
    writeGbk(QStringLiteral("[Setup]\r\nRecordLength=90\r\n"));
    EXPECT_FALSE(ini.tooLarge());
    EXPECT_EQ(ini.readInteger(QStringLiteral("Setup"), QStringLiteral("RecordLength"), 60), 90);
    {
        // Opened without truncation, the old 26-byte content "[Setup]\r\nRecordLength=90\r\n" is
        // fully covered by the new 27 bytes, and the next read must return 120.
        QFile f(path()); // written in place by an editor
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray("[Setup]\r\nRecordLength=120\r\n"));
    }
    EXPECT_EQ(ini.readInteger(QStringLiteral("Setup"), QStringLiteral("RecordLength"), 60), 120);
}

} // namespace
