/*
 * Fills the three measurement tabs with labelled line edits in grids, and binds each edit to a
 * study column through the shared FieldBinding as it is created. The constructor keeps the three
 * page widgets and builds each one; field later searches those pages by object name. Heart edits
 * are named Txt plus their column. The Doppler edits are numbered TxtSkull0 onward across both
 * brain pages, and the two diameter edits are named TxtSkull55 and TxtSkull56 directly. Column
 * names are composed from the Prefixes table and a vessel name, so the table order and the loop
 * order decide which column each numbered edit stores.
 */
#include "app/ui/MeasurementPages.h"

#include "intake/ui/FieldBinding.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Prefixes and RowTitles run in parallel: row r of both brain pages uses Prefixes[r] for its
// columns and RowTitles[r] for its label. The loops assume five entries in each.
const char* const Prefixes[] = {"Vp", "Vd", "Vm", "Pi", "Ri"};
const char16_t* const RowTitles[] = {u"VP (cm/s)", u"VD (cm/s)", u"VM (cm/s)", u"PI", u"RI"};

// The page's content scrolls when the findings area is short.
QWidget* content(QWidget* page)
{
    // The scroll area goes into a new layout set on page, so page must not have a layout yet. The
    // builders fill the returned inner widget, and setWidgetResizable makes it follow the area's
    // width.
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    scroll->setWidget(inner);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return inner;
}

QLabel* label(const QString& text, QWidget* parent,
              Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(align);
    return l;
}

} // namespace

MeasurementPages::MeasurementPages(FieldBinding& binding, QWidget* heart, QWidget* brain1,
                                   QWidget* brain2, QObject* parent)
    : QObject(parent), m_binding(binding)
{
    // The pages are stored before building, so field can search all three. They are searched in
    // this order, so a name found on an earlier page wins.
    m_pages[0] = heart;
    m_pages[1] = brain1;
    m_pages[2] = brain2;
    buildHeart(heart);
    buildBrain1(brain1);
    buildBrain2(brain2);
}

QLineEdit* MeasurementPages::edit(QWidget* parent, const QString& name, const QString& column)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    // Each value holds at most 10 characters.
    e->setMaxLength(10);
    e->setFixedWidth(58);
    e->setAlignment(Qt::AlignCenter);
    // Every edit is registered with the binding at creation, so no bound field can be missed
    // later.
    m_binding.bind(e, column);
    return e;
}

QLineEdit* MeasurementPages::field(const char* name) const
{
    // findChild searches recursively, through the scroll area down to the inner widget. The first
    // match is returned, and nullptr when no page has the name.
    for (QWidget* page : m_pages)
        if (auto* e = page->findChild<QLineEdit*>(QString::fromLatin1(name)))
            return e;
    return nullptr;
}

void MeasurementPages::buildHeart(QWidget* page)
{
    QWidget* inner = content(page);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    // Each entry names its grid row; the column counter restarts whenever the row changes.
    const struct
    {
        int row;
        const char* column;
        const char* unit;
    } fields[] = {{0, "LA", nullptr},   {0, "AO", nullptr},    {0, "RVOT", nullptr},
                  {0, "RV", nullptr},   {0, "LVSd", nullptr},  {1, "LVDd", nullptr},
                  {1, "IVSd", nullptr}, {1, "LVPWd", nullptr}, {1, "EF", "%"},
                  {1, "FS", "%"}};
    int col = 0;
    int lastRow = 0;
    for (const auto& f : fields) {
        // Each field takes three grid columns: label, edit and optional unit. EF is the fourth
        // field of row 1 (after LVDd, IVSd and LVPWd), so col = 3: its label goes in column 9, its
        // edit in 10 and "%" in 11.
        if (f.row != lastRow) {
            lastRow = f.row;
            col = 0;
        }
        const QString column = QString::fromLatin1(f.column);
        grid->addWidget(label(column, inner), f.row, col * 3);
        grid->addWidget(edit(inner, QStringLiteral("Txt") + column, column), f.row, col * 3 + 1);
        if (f.unit)
            grid->addWidget(
                label(QString::fromLatin1(f.unit), inner, Qt::AlignLeft | Qt::AlignVCenter), f.row,
                col * 3 + 2);
        ++col;
    }
    // The relation of the A and E waves.
    CmbAE = new QComboBox(inner);
    CmbAE->setObjectName(QStringLiteral("CmbAE"));
    CmbAE->addItems({QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("=")});
    CmbAE->setCurrentIndex(-1);
    CmbAE->setFixedWidth(58);
    m_binding.bind(CmbAE, QStringLiteral("AE_Big"));
    grid->addWidget(label(QStringLiteral("A"), inner), 2, 0);
    grid->addWidget(CmbAE, 2, 1);
    grid->addWidget(label(QStringLiteral("E"), inner, Qt::AlignLeft | Qt::AlignVCenter), 2, 2);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(grid);
    layout->addStretch();
}

void MeasurementPages::buildBrain1(QWidget* page)
{
    QWidget* inner = content(page);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    grid->addWidget(label(QStringLiteral("检查参数："), inner, Qt::AlignLeft | Qt::AlignVCenter), 0,
                    0);
    const std::pair<const char*, const char16_t*> arteries[] = {
        {"BrainMid", u"大脑中动脉"}, {"BrainFront", u"大脑前动脉"}, {"BrainBack", u"大脑后动脉"}};
    // Each artery heading spans two columns, over the 左 and 右 labels in row 1.
    for (int a = 0; a < 3; ++a) {
        grid->addWidget(label(QString::fromUtf16(arteries[a].second), inner, Qt::AlignCenter), 0,
                        1 + a * 2, 1, 2);
        grid->addWidget(label(QStringLiteral("左"), inner, Qt::AlignCenter), 1, 1 + a * 2);
        grid->addWidget(label(QStringLiteral("右"), inner, Qt::AlignCenter), 1, 2 + a * 2);
    }
    // The numbering covers 5 rows × 3 arteries × 2 sides = 30 edits, TxtSkull0 to TxtSkull29. For
    // r = 1 (Vd), a = 2 (BrainBack), side = 1 the column is VdBrainBackRight and n = 1·6 + 2·2 + 1
    // = 11, so the edit is TxtSkull11 at grid row 3, column 6.
    int n = 0;
    for (int r = 0; r < 5; ++r) {
        grid->addWidget(label(QString::fromUtf16(RowTitles[r]), inner), 2 + r, 0);
        for (int a = 0; a < 3; ++a) {
            for (int side = 0; side < 2; ++side) {
                const QString column =
                    QString::fromLatin1(Prefixes[r]) + QString::fromLatin1(arteries[a].first) +
                    (side == 0 ? QStringLiteral("Left") : QStringLiteral("Right"));
                grid->addWidget(edit(inner, QStringLiteral("TxtSkull%1").arg(n++), column), 2 + r,
                                1 + a * 2 + side);
            }
        }
    }
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addLayout(grid);
    layout->addStretch();
}

void MeasurementPages::buildBrain2(QWidget* page)
{
    QWidget* inner = content(page);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    grid->addWidget(label(QStringLiteral("检查参数："), inner, Qt::AlignLeft | Qt::AlignVCenter), 0,
                    0);
    // Left to right as on screen; the extracranial segment has a left and a right column.
    const std::pair<const char*, const char16_t*> vessels[] = {{"ChineLeft", u"左椎动脉"},
                                                               {"ChineBottom", u"基底动脉"},
                                                               {"ChineRight", u"右椎动脉"},
                                                               {"SkullLeft", u"左"},
                                                               {"SkullRight", u"右"}};
    // Only the first three vessels get a label in row 1. The last two sit in columns 4 and 5 under
    // the spanning 颅外段椎动脉 heading, with their own 左 and 右 labels.
    for (int v = 0; v < 3; ++v)
        grid->addWidget(label(QString::fromUtf16(vessels[v].second), inner, Qt::AlignCenter), 1,
                        1 + v);
    grid->addWidget(label(QStringLiteral("颅外段椎动脉"), inner, Qt::AlignCenter), 0, 4, 1, 2);
    grid->addWidget(label(QStringLiteral("左"), inner, Qt::AlignCenter), 1, 4);
    grid->addWidget(label(QStringLiteral("右"), inner, Qt::AlignCenter), 1, 5);
    // Numbering continues at 30, after the first page's 30 edits, so names never collide across
    // pages. The 5 × 5 = 25 edits here are TxtSkull30 to TxtSkull54, which leaves 55 and 56 for
    // the diameters.
    int n = 30;
    for (int r = 0; r < 5; ++r) {
        grid->addWidget(label(QString::fromUtf16(RowTitles[r]), inner), 2 + r, 0);
        for (int v = 0; v < 5; ++v) {
            // For r = 4, v = 3 the column is RiSkullLeft and the edit is TxtSkull(30 + 4·5 + 3) =
            // TxtSkull53, at grid row 6, column 4.
            const QString column =
                QString::fromLatin1(Prefixes[r]) + QString::fromLatin1(vessels[v].first);
            grid->addWidget(edit(inner, QStringLiteral("TxtSkull%1").arg(n++), column), 2 + r,
                            1 + v);
        }
    }
    // The vessel diameters of the extracranial segments.
    auto* lengths = new QHBoxLayout;
    lengths->addStretch();
    for (const auto& [side, name, column] :
         {std::tuple{u"左(", "TxtSkull55", "SkullLeftLength"},
          std::tuple{u"右(", "TxtSkull56", "SkullRightLength"}}) {
        lengths->addWidget(label(QString::fromUtf16(side), inner));
        lengths->addWidget(edit(inner, QString::fromLatin1(name), QString::fromLatin1(column)));
        lengths->addWidget(label(QStringLiteral(")mm"), inner, Qt::AlignLeft | Qt::AlignVCenter));
        lengths->addSpacing(12);
    }
    // The diameter row spans all six grid columns in row 7, below the value rows 2 to 6.
    grid->addLayout(lengths, 7, 0, 1, 6);
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addLayout(grid);
    layout->addStretch();
}
