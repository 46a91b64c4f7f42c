/*
 * Fills a StartupSettings from the Configer field by field, in one pass.
 */
#include "common/StartupSettings.h"

#include "common/Configer.h"

StartupSettings StartupSettings::read(const Configer& c)
{
    StartupSettings s;
    s.ExamDevice = c.examDevice();
    s.roomNumber = c.roomNumber();
    s.callPort = c.callPort();
    s.callServer = c.callServer();
    // The report state column is looked up by its name, report_state.
    s.StateColumnIndex = c.columnIndex(QStringLiteral("report_state"));
    s.IsSingle = c.isSingle();
    s.ImeName = c.imeName();
    s.useaudio = c.useAudio();
    s.usecomorusb = c.useComOrUsb();
    s.usecompress = c.useCompress();
    s.portnum = c.portNum();
    s.usevfwmode = c.useVfwMode();
    // The four video indexes are read only when usevfwmode is set; otherwise they keep their zero
    // defaults.
    if (s.usevfwmode) {
        s.videoSizeIndex = c.videoSizeIndex();
        s.videoDeviceIndex = c.videoDeviceIndex();
        s.videoSourceIndex = c.videoSourceIndex();
        s.standardIndex = c.standardIndex();
    }
    s.showLastPat = c.showLastPat();
    s.HospitalName = c.hospitalName();
    s.ReportTitle = c.reportTitle();
    s.printMClss = c.printMClss();
    s.UseMousePreview = c.useMousePreview();
    return s;
}
