/*
 * Holds one template and its latest prepared pages: loading replaces the template and drops the
 * pages, prepare lays the template out over data, and the lookups walk the prepared pages.
 */
#include "report/engine/ReportEngine.h"

#include "report/engine/FrLayout.h"
#include "report/engine/FrReader.h"

bool ReportEngine::loadFromFile(const QString& path)
{
    FrReader::Result r = FrReader::readFile(path);
    // On failure the previous template, pages and loaded flag stay as they were.
    if (!r.report) {
        m_error = r.error;
        return false;
    }
    return loadFromTemplate(std::move(*r.report));
}

bool ReportEngine::loadFromTemplate(FrTemplate report)
{
    m_template = std::move(report);
    // Pages prepared from the old template are dropped.
    m_prepared = {};
    m_error.clear();
    m_loaded = true;
    return true;
}

void ReportEngine::prepare(const FrReportData& data)
{
    m_prepared = m_loaded ? FrLayout::prepare(m_template, data) : FrPreparedReport{};
}

void ReportEngine::forEachObject(const std::function<bool(int, FrObject&)>& visit)
{
    for (size_t p = 0; p < m_prepared.pages.size(); ++p)
        for (FrObject& o : m_prepared.pages[p].items)
            if (!visit(int(p), o))
                return;
}

FrObject* ReportEngine::findObject(const QString& name)
{
    FrObject* found = nullptr;
    // Returning false on the first match ends both loops; the pointer refers into m_prepared,
    // which the next load or prepare replaces.
    forEachObject([&](int, FrObject& o) {
        if (o.name.compare(name, Qt::CaseInsensitive) != 0)
            return true;
        found = &o;
        return false;
    });
    return found;
}
