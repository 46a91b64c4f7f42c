#pragma once

#include "report/engine/FrPrepared.h"

#include <QString>

#include <functional>
#include <memory>

class QIODevice;

// Writes a prepared report (or pages [first, last], 0-based) to a file. The file is written
// under a temporary name in the target's folder and renamed at the end, so a failed or
// cancelled export leaves nothing under the chosen name. Messages are Chinese.
class QSaveFile;

class FrExport
{
public:
    // Called after each page with the pages done and the pages to do; false cancels.
    using Progress = std::function<bool(int page, int pages)>;

    virtual ~FrExport();

    // Why a file could not be written, in Chinese first ("文件夹不存在（…）").
    static QString failureReason(const QSaveFile& file, const QString& path);

    void setProgress(Progress progress) { m_progress = std::move(progress); }
    void setPageRange(int first, int last)
    {
        m_first = first;
        m_last = last;
    }

    bool write(const FrPreparedReport& report, const QString& path);
    const QString& error() const { return m_error; }

    // The exporter of a file name's extension: pdf, htm/html, rtf/doc, xls, tif/tiff,
    // bmp, jpg/jpeg, png. Null for anything else.
    static std::unique_ptr<FrExport> forFile(const QString& path);

protected:
    // Writes pages [first, last] (valid, non-empty) into the open temporary file. path is
    // the final name, for files that go beside it. False with fail() called, or cancelled.
    virtual bool writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                            const QString& path) = 0;
    // Whether the format holds more than one page; single-page formats take the first.
    virtual bool multiPage() const { return true; }
    // Replaces the target at the end; for exports that write files beside it.
    virtual bool commitBeside(const QString& path) { return true; }
    virtual void discardBeside() {}

    // The file being written, as the caller named it.
    const QString& path() const { return m_path; }
    // Reports progress; false when the caller cancelled (the error is set).
    bool step(int done, int total);
    bool fail(const QString& why);

private:
    Progress m_progress;
    int m_first = 0;
    int m_last = -1;
    QString m_error;
    QString m_path;
    bool m_cancelled = false;
};
