#pragma once

#include "report/PrintJob.h"

#include <QString>
#include <QStringList>

#include <functional>

// The patient's print command: the study is saved first and its report columns written
// again, the pictures another room took are brought from the image server, then the print
// window opens on the study with the pictures chosen in the strip; the printed copy is kept
// beside the study's pictures and handed on (upload, DICOM archive).
class StudyPrint
{
public:
    // A fetch the doctor watches: (done) -> go on; false once it was called off.
    using Progress = std::function<bool(int done)>;

    // Where this workstation keeps pictures, handed in by whoever owns the store.
    struct Pictures
    {
        // The network configuration, with pictures of other rooms to fetch.
        bool networked = false;
        // The picture is on this disk or in the picture cache.
        std::function<bool(const QString& folder, const QString& name)> available;
        // Marks saved elsewhere since are taken for these stills (folder\name).
        std::function<void(const QStringList& stills)> refreshMarks;
        // Fetches folder\name pictures now; returns those it could not get.
        std::function<QStringList(const QStringList& wanted,
                                  const std::function<bool(int done, int total)>& progress,
                                  QString* error)>
            fetch;
        // The doctor's message naming the pictures that stay blank.
        std::function<QString(const QStringList& names, const QString& error)> missingMessage;
        // (image_path, image_name) -> the file printed: a marked copy where marks were saved.
        ReportImages::Resolver resolve;
        // The study's folder on this disk, where its printed copies are kept.
        std::function<QString(qint64 studyKey)> archiveFolder;
        // A printed copy kept; empty when nothing takes it further.
        std::function<void(qint64 studyKey, const QString& path)> archived;
    };

    // The current study as the working view shows it.
    struct Study
    {
        qint64 key = 0;
        QString finding;
        QString diagnosis;
        QString transcriber;
        QString diagnostician;
        bool positive = false;
        QString bodyPart;
        QStringList chosen; // image_name of the pictures selected in the strip
        QString name{};     // the patient's name as typed
    };

    struct Services
    {
        // What every print window takes; the study's part is added when it opens.
        PrintJob window;
        Pictures pictures{};
        std::function<Study()> currentStudy{};
        // The main window's save; false when it did not go through.
        std::function<bool()> save{};
        // The windows: the fetch's progress (for total pictures) and the print window.
        std::function<Progress(int total)> progressWindow{};
        std::function<void(PrintJob job)> printWindow{};
    };

    explicit StudyPrint(Services services) : m_s(std::move(services)) {}

    // 打印.
    void print();
    // Network configuration: the study's stills that are neither on this disk nor cached are
    // fetched; returns the names that could not be fetched.
    QStringList fetchPictures(qint64 studyKey);
    // The same, telling the doctor which pictures will stay blank.
    void fetchPicturesOrSay(qint64 studyKey);

private:
    Services m_s;
    QString m_lastFetchError;
};
