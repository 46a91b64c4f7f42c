/*
 * Feeds arbitrary bytes to the annotation decoder and checks the round trip: decode, clear each
 * record's deleted flag, encode, decode again, then compare the two lists field by field.
 */
#include "FuzzTargets.h"

#include "review/AnnotationFile.h"
#include "review/ViewGeometry.h"

#include <cstring>

// Any bytes as an annotation file: whole records only, texts within their field, and what
// is written back reads back the same.
int fuzzAnnotationFile(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<AnnotationRecord> records = AnnotationFile::decode(bytes);
    // Decoding yields size / RecordSize records, so a trailing partial record adds none.
    FUZZ_ASSERT(records.size() == qsizetype(size) / AnnotationFile::RecordSize);
    for (AnnotationRecord& r : records) {
        FUZZ_ASSERT(r.Text.size() <= AnnotationRecord::MaxTextBytes);
        (void)r.text();
        const int x = ViewGeometry::place(r.X, r.Zoom, 100);
        FUZZ_ASSERT(x >= -1000000 && x <= 1000000);
        // Cleared before encoding so that every re-decoded record can be required to come back
        // undeleted.
        r.Deleted = false;
    }
    const QByteArray written = AnnotationFile::encode(records);
    FUZZ_ASSERT(written.size() == records.size() * AnnotationFile::RecordSize);
    const QList<AnnotationRecord> again = AnnotationFile::decode(written);
    FUZZ_ASSERT(again.size() == records.size());
    for (qsizetype i = 0; i < again.size(); ++i) {
        const AnnotationRecord &a = records[i], &b = again[i];
        FUZZ_ASSERT(a.Kind == b.Kind && a.X == b.X && a.Y == b.Y && a.Width == b.Width &&
                    a.Height == b.Height);
        // Compared bytewise so that a zoom value which is not equal to itself, such as NaN, must
        // still come back unchanged.
        FUZZ_ASSERT(std::memcmp(&a.Zoom, &b.Zoom, sizeof a.Zoom) == 0);
        FUZZ_ASSERT(a.Text == b.Text && a.FontSize == b.FontSize && !b.Deleted);
    }
    return 0;
}
