/*
 * Renders a range of prepared report pages to images and packs them into one multi-page TIFF with
 * libtiff. libtiff is opened on an in-memory buffer through the client callbacks below, so every
 * write, seek and size query lands in a MemoryFile. The finished bytes are copied to the output
 * device only after TIFFClose. Pages are written in order, each as its own TIFF directory, and
 * progress is reported after each one.
 */
#include "report/engine/FrExportTiff.h"

#include "report/engine/FrPainter.h"

#include <QIODevice>

#include <tiffio.h>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// libtiff writes into memory and seeks back to patch offsets; the bytes go to the
// temporary file in one piece at the end.
struct MemoryFile
{
    QByteArray bytes;
    qint64 pos = 0;
};

tsize_t readProc(thandle_t h, tdata_t data, tsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    // Copies at most size bytes, and none when pos is at or past the end, so a read there returns
    // 0.
    const qint64 n = std::clamp<qint64>(f->bytes.size() - f->pos, 0, size);
    std::memcpy(data, f->bytes.constData() + f->pos, size_t(n));
    f->pos += n;
    return tsize_t(n);
}

tsize_t writeProc(thandle_t h, tdata_t data, tsize_t size)
{
    auto* f = static_cast<MemoryFile*>(h);
    // Rejects negative sizes and any write that would push the position near INT_MAX, keeping
    // offsets inside QByteArray's int-sized range; -1 tells libtiff the write failed.
    if (size < 0 || f->pos + size > qint64(INT_MAX) - 16)
        return -1;
    // A write past the current end grows the buffer. A write inside it overwrites bytes in place,
    // which is how libtiff patches offsets after seeking back.
    if (f->pos + size > f->bytes.size())
        f->bytes.resize(f->pos + size);
    std::memcpy(f->bytes.data() + f->pos, data, size_t(size));
    f->pos += size;
    return size;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    qint64 to = qint64(offset);
    // Any whence other than SEEK_CUR or SEEK_END is treated as an absolute position.
    if (whence == SEEK_CUR)
        to = f->pos + qint64(offset);
    else if (whence == SEEK_END)
        to = f->bytes.size() + qint64(offset);
    if (to < 0 || to > qint64(INT_MAX) - 16)
        return toff_t(-1);
    f->pos = to;
    return toff_t(to);
}

// The buffer lives on writePages' stack, so closing has nothing to release.
int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t h)
{
    return toff_t(static_cast<MemoryFile*>(h)->bytes.size());
}

// Returning 0 declines memory mapping, so libtiff reads through readProc instead.
int mapProc(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}

void unmapProc(thandle_t, tdata_t, toff_t) {}

} // namespace

bool FrExportTiff::writePages(QIODevice& out, const FrPreparedReport& report, int first, int last,
                              const QString&)
{
    // A NaN or infinite dpi falls back to 150; other values are held to 10..1200, so 2000 becomes
    // 1200.
    const double dpi = std::isfinite(m_dpi) ? std::clamp(m_dpi, 10.0, 1200.0) : 150.0;
    MemoryFile memory;
    TIFF* tif = TIFFClientOpen("report.tif", "w", &memory, readProc, writeProc, seekProc, closeProc,
                               sizeProc, mapProc, unmapProc);
    if (!tif)
        return fail(QStringLiteral("无法生成 TIFF"));
    const int total = last - first + 1;
    bool ok = true;
    for (int i = first; ok && i <= last; ++i) {
        const QImage page = FrPainter::renderPage(report.pages[size_t(i)], dpi);
        if (page.isNull()) {
            TIFFClose(tif);
            return fail(QStringLiteral("第 %1 页过大，无法生成图片").arg(i + 1));
        }
        // RGB888 stores 3 bytes per pixel, matching the 8-bit, 3-sample tags set below, so each
        // scanline can be passed to libtiff unchanged.
        const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(rgb.width()));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(rgb.height()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpi));
        // Page numbers count from 0 at page first, and the total covers only the exported range,
        // not the whole report.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(i - first), uint16_t(total));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "USWS");
        // Scanlines go in order from row 0. The loop stops at the first failing row, and the outer
        // loop then ends too.
        for (int y = 0; ok && y < rgb.height(); ++y)
            ok = TIFFWriteScanline(tif, const_cast<uchar*>(rgb.constScanLine(y)), uint32_t(y), 0) ==
                 1;
        // Writing the directory finishes this page, so the TIFFSetField calls on the next pass
        // describe a fresh page.
        ok = ok && TIFFWriteDirectory(tif) == 1;
        // A false from step means the export was cancelled: the buffer is dropped and no error
        // message is set.
        if (ok && !step(i - first + 1, total)) {
            TIFFClose(tif);
            return false;
        }
    }
    TIFFClose(tif);
    if (!ok)
        return fail(QStringLiteral("无法生成 TIFF"));
    // Success requires the device to accept every byte of the buffer.
    return out.write(memory.bytes) == memory.bytes.size();
}
