#pragma once

#include <QString>
#include <QStringList>

// The template folders of the workspace and the automatic choice among their templates.
class ReportTemplates
{
public:
    // The print window's folder for a paper class, relative to the workspace: "doc/A4/",
    // "doc/B5/", "doc/other/"; any other class is the workspace itself ("").
    static QString classFolder(int printMClss);

    // The names (with extension) of the *.fr3 files of a folder, sorted by name. Listing
    // also makes each file writable by its owner, so that a template copied from a
    // read-only medium can be saved from the designer.
    static QStringList list(const QString& folder);

    // The index "defaultmodal" selects, or the first entry when it selects nothing; -1 for
    // an empty list.
    static int defaultIndex(const QStringList& names, int defaultModal);

    // The template the print window starts with: a heart or brain study takes the first
    // template named for that body part (else the first template); otherwise the first
    // template whose name carries the numeral of the chosen image count (1 to 9); else the
    // default.
    // The entries of the zoom lists: 200%, 150%, 100%, 75%, 整页, 页宽, 双页.
    static QStringList zoomEntries();

    static int choose(const QStringList& names, const QString& bodyPart, int chosenImages,
                      int defaultModal);

    // How many study pictures a template file holds: its picture objects other than the
    // reserved ones (thumbico, hospitalico, reportico); 0 for a file that cannot be read.
    static int pictureSlots(const QString& path);
};
