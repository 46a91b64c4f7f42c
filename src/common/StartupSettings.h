#pragma once

#include <QString>

class Configer;

// The settings the main window reads while it is created, read in that order.
struct StartupSettings
{
    QString ExamDevice;
    QString roomNumber;
    QString callPort;
    QString callServer;
    int StateColumnIndex = 0;
    bool IsSingle = true;
    QString ImeName;
    bool useaudio = false;
    bool usecomorusb = false;
    bool usecompress = true;
    int portnum = 0;
    bool usevfwmode = false;
    int videoSizeIndex = 0;
    int videoDeviceIndex = 0;
    int videoSourceIndex = 0;
    int standardIndex = 0;
    bool showLastPat = true;
    QString HospitalName;
    QString ReportTitle;
    int printMClss = 0;
    bool UseMousePreview = false;

    static StartupSettings read(const Configer& config);
};
