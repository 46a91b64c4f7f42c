#pragma once

#include "report/ReportDesignDocument.h"

#include <QDialog>
#include <QStringList>

class Prompter;
class QActionGroup;
class QFormLayout;
class QLabel;
class QScrollArea;
class QWidget;
class ReportEngine;
class ReportDesignCanvas;

// 报表设计: a template's page with its bands and objects, placed and sized with the mouse or
// by numbers, saved as .fr3 in the subset our reader reads.
class TfrmReportDesigner : public QDialog
{
    Q_OBJECT
public:
    enum class Tool
    {
        Select,
        Memo,
        Picture,
        Line,
        Shape,
        Chart
    };

    // path: the file "保存" writes (empty: asks for a name in saveFolder). fields: the
    // aliases the field picker offers.
    TfrmReportDesigner(FrTemplate report, QString path, QString saveFolder, QStringList fields,
                       Prompter& prompter, QWidget* parent = nullptr);
    ~TfrmReportDesigner() override;

    // Opens the designer modally on a template file (path) or, with an empty path, on a
    // copy of the given template saved under a new name in saveFolder. Returns the path
    // saved last, empty when nothing was saved. The field picker offers the aliases.
    static QString edit(QWidget* parent, Prompter& prompter, const QStringList& aliases,
                        const QString& path, const FrTemplate* current, const QString& saveFolder);

    // 创建新报告单样式: after the question, the designer on the report as it is loaded (a
    // blank page when none is), saved under a new name.
    static QString createStyle(QWidget* parent, Prompter& prompter, const QStringList& aliases,
                               const ReportEngine& loaded, const QString& saveFolder);

    ReportDesignDocument& document() { return m_doc; }
    Tool tool() const { return m_tool; }
    void setTool(Tool tool);
    const QString& path() const { return m_path; }

    bool save();
    bool saveAs(const QString& path);
    // The property panel follows the selection; called after every change.
    void refresh();

signals:
    void saved(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildToolBar();
    void buildProperties();
    void objectProperties(QFormLayout* form);
    void bandProperties(QFormLayout* form);
    void pageProperties(QFormLayout* form);
    void updateTitle();

    ReportDesignDocument m_doc;
    QString m_path;
    QString m_saveFolder;
    QStringList m_fields;
    Prompter& m_prompter;
    Tool m_tool = Tool::Select;
    ReportDesignCanvas* m_canvas = nullptr;
    QScrollArea* m_propertyArea = nullptr;
    QWidget* m_propertyPanel = nullptr; // the panel being filled
    QActionGroup* m_tools = nullptr;
    QLabel* m_status = nullptr;
};
