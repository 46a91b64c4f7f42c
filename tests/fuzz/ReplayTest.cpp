/*
 * Replays every stored corpus file through its fuzz target as an ordinary gtest, so the fuzzers'
 * promises are rechecked without libFuzzer. A table pairs each corpus directory name with its
 * function. Every directory must hold at least one file, and every file's target must return 0. A
 * broken promise aborts the whole test process through fuzzFailed rather than failing one
 * expectation.
 */
#include "FuzzTargets.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Every file of every corpus through its reader, as the fuzzers saw them.
TEST(FuzzCorpora, EveryFileIsReadWithoutAFault)
{
    const struct
    {
        const char* corpus;
        int (*target)(const uint8_t*, size_t);
    } readers[] = {{"settings", fuzzSettingsFile},     {"template", fuzzTemplateText},
                   {"bracket", fuzzBracketNotation},   {"fr3", fuzzFr3Reader},
                   {"call", fuzzCallMessage},          {"serial", fuzzSerialBytes},
                   {"annotation", fuzzAnnotationFile}, {"analyze", fuzzAnalyzeHeader},
                   {"dicom", fuzzDicomReader},         {"upload", fuzzUploadQueue},
                   {"dicomqueue", fuzzDicomQueueRow}};
    for (const auto& r : readers) {
        const QDir dir(QStringLiteral(USWS_SOURCE_DIR "/tests/fuzz/corpus/") +
                       QString::fromLatin1(r.corpus));
        const QStringList files = dir.entryList(QDir::Files);
        // A missing or empty directory fails the test, but the loop still goes on to the remaining
        // corpora.
        EXPECT_FALSE(files.isEmpty()) << r.corpus;
        for (const QString& name : files) {
            // Names the corpus and file in any failure reported below.
            SCOPED_TRACE(std::string(r.corpus) + '/' + name.toStdString());
            QFile f(dir.filePath(name));
            // An unreadable file stops the whole test here, not just this corpus.
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            EXPECT_EQ(
                r.target(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())),
                0);
        }
    }
}

} // namespace
