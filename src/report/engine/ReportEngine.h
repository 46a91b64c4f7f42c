#pragma once

#include "report/engine/FrData.h"
#include "report/engine/FrModel.h"
#include "report/engine/FrPrepared.h"

#include <QString>
#include <QStringList>

#include <functional>

// The report as the program drives it: load a template, prepare it over data, find and
// change prepared objects, hand the pages to a preview, printer or file.
class ReportEngine
{
public:
    // false with a Chinese message in error() when the file is not a readable template; the
    // reader's warnings are in warnings() either way.
    bool loadFromFile(const QString& path);
    bool loadFromTemplate(FrTemplate report);
    bool isLoaded() const { return m_loaded; }
    const FrTemplate& templ() const { return m_template; }
    const QString& fileName() const { return m_template.fileName; }
    const QString& error() const { return m_error; }
    QStringList warnings() const { return m_template.warnings + m_prepared.warnings; }

    void prepare(const FrReportData& data);
    FrPreparedReport& prepared() { return m_prepared; }
    const FrPreparedReport& prepared() const { return m_prepared; }
    int pageCount() const { return int(m_prepared.pages.size()); }

    // Every prepared object, page by page in paint order; name compared without regard to
    // letter case. The visitor returns false to stop the walk.
    void forEachObject(const std::function<bool(int page, FrObject&)>& visit);
    // The first prepared object of that name, or null.
    FrObject* findObject(const QString& name);

private:
    FrTemplate m_template;
    FrPreparedReport m_prepared;
    QString m_error;
    bool m_loaded = false;
};
