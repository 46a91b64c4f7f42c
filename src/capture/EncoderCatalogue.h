#pragma once

#include <QString>
#include <QStringList>

// The video compressors a clip can be recorded with: the installed GStreamer encoders whose
// output an AVI file holds, by their long names as the settings store them, with the names a
// user reads and what a minute of clip costs on disk.
class EncoderCatalogue
{
public:
    // Long names of the installed video encoders whose output an AVI file holds, and
    // MotionJpeg.
    static QStringList compressorNames();
    static inline const QString MotionJpeg = QStringLiteral("Motion JPEG");
    // The name a user reads: "DV（PAL 25 Mbit/s）", "Motion JPEG", "H.264" …; the stored
    // name where the encoder is not one of the known ones.
    static QString compressorLabel(const QString& compressorName);
    // About how many megabytes a minute of clip takes with the compressor; -1 unknown.
    static int megabytesPerMinute(const QString& compressorName);
    // The encoder factory for a stored compressor name: "DV Video Encoder" is the DV
    // encoder when installed, else the Motion-JPEG encoder; empty when none matches.
    static QString encoderFactory(const QString& compressorName);
    // Position of the name among compressorNames(); -1 when none matched.
    static int compressorIndex(const QString& compressorName);
    // Whether the GStreamer element factory (a plug-in's element) is installed.
    static bool installed(const char* factory);
    // Whether the encoder really encodes a picture (some libav builds list encoders that
    // cannot open, such as MPEG-1/2 refusing every frame rate); asked once per process.
    static bool encodes(const QString& factory);
};
