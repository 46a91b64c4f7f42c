#pragma once

#include <QByteArrayView>
#include <QString>

// A walk over the structure of a DICOM file before DCMTK reads it. DCMTK reads nested
// sequences by recursion and believes counts and lengths; a planted file of twenty thousand
// nested sequences overflows the stack of whatever thread reads it. The walk keeps its own
// stack, touches no value and allocates nothing per element, so any file is checked in
// bounded memory and time: the preamble and file meta information, a transfer syntax DCMTK
// reads, every length inside what encloses it, every undefined length closed by its
// delimiter, and no more nesting or elements than a real image file has.
namespace DicomScan {

// Deepest nesting of sequences a file may have (real ultrasound files use a few levels).
constexpr int MaxDepth = 32;
// Most elements, items and fragments a file may have (a 5120-frame enhanced file with its
// functional groups stays far below).
constexpr qint64 MaxElements = 500000;

// Empty when the bytes may be handed to DCMTK; else a Chinese sentence saying why not.
QString check(QByteArrayView file);

// The Number of Frames of a file's top-level data set from its first bytes (it comes before
// the pixels): 1 when the file names none, 0 when the bytes are no DICOM file.
int frameCount(QByteArrayView head);
// How much of a file frameCount needs at most.
constexpr qint64 HeadBytes = 256 * 1024;

} // namespace DicomScan
