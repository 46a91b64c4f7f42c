#pragma once

#include <QImage>
#include <QString>

struct MedicalImage;

// The grey-level window that turns stored values of more than 8 bits into display bytes,
// and the right-button drag that sets it.
class GreyWindow
{
public:
    GreyWindow(double width, double centre, double slope = 1, double intercept = 0);
    uchar map(qint32 stored) const;

    // "C/W:500/0"
    static QString label(double centre, double width);

    // The level index a drag starts from: the centre's place in the pixel range, 0 … 1024.
    static int startLevel(double centre, double minimum, double maximum);
    struct Setting
    {
        double width;
        double centre;
    };
    // Horizontal distance sets the width, vertical the centre.
    static Setting fromDrag(double minimum, double maximum, int startLevel, int dx, int dy);

    // One frame as an 8-bit grey or RGB picture: wide images through the window, the grey
    // ramp reversed when inverted.
    static QImage render(const MedicalImage& image, int frame, double width, double centre,
                         bool inverted);
    // Smallest and largest value (stored × slope + intercept) of a frame.
    static void range(const MedicalImage& image, int frame, double* minimum, double* maximum);

private:
    qint64 m_low = 0, m_high = 0, m_factor = 0;
    double m_width = 0, m_centre = 0;
};
