#pragma once

#include "report/ReportImages.h"

#include <QList>
#include <QScrollArea>

class QCheckBox;
class QFrame;
class QLabel;

// The study's stills beside a report preview, one panel each. In the print window a panel's
// colour carries the selection (red = goes into the report) and a click on a picture
// toggles it; on the main window's page only the check boxes choose.
class ReportImageList : public QScrollArea
{
    Q_OBJECT
public:
    enum class Style
    {
        PrintWindow,
        MainPage
    };

    ReportImageList(Style style, QString appPath, QWidget* parent = nullptr);

    // Rebuilds the panels for the entries.
    void setImages(QList<ReportImage> images);
    const QList<ReportImage>& images() const { return m_images; }

    // Takes over the selection of the thumbnail strip, given by the pictures' row names
    // (a marked picture's entry is a copy elsewhere, so never by path): only those are chosen.
    // Returns the number of panels now selected.
    int takeOverSelection(const QStringList& selectedNames);
    // Selects or clears one entry: panel, check box and Chosen flag (print window).
    void setChosen(int index, bool chosen);
    // The entry of a picture's row name, -1 when none.
    int indexOfRow(const QString& rowName) const;
    // Sets each entry's Chosen flag from its panel's colour (print window).
    void applyPanelColours();
    bool isPanelSelected(int index) const;
    int selectedCount() const;
    QStringList chosenPaths() const { return ReportImages::chosenPaths(m_images); }

    QCheckBox* checkBox(int index) const;
    QLabel* picture(int index) const;
    QFrame* panel(int index) const;
    QWidget* emptyPanel() const { return m_empty; }

signals:
    // A click on a picture or its check box changed the selection (the print window applies
    // it at once).
    void selectionClicked();
    void imageDoubleClicked(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPanelSelected(int index, bool selected);

    Style m_style;
    QString m_appPath;
    QList<ReportImage> m_images;
    QWidget* m_content = nullptr;
    QWidget* m_empty = nullptr;
    QList<QFrame*> m_panels;
    QList<QLabel*> m_pictures;
    QList<QCheckBox*> m_checks; // null for a clip's panel
    QList<bool> m_selected;
};
