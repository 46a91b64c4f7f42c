/*
 * Builds a take-over form for one of three patient sources: a patient-ID line with a status label,
 * a group of patient fields, a group of study fields, a list, and 确定 and 取消 buttons. Each group is
 * a grid of captioned line edits made by group(); nothing here reads or fills the edits or the
 * list, so 确定 is created disabled and unconnected, and only 取消 rejects the dialog.
 */
#include "intake/ui/TFormTakeOver.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Places captions three to a row, each label in an even column with its edit in the next column;
// for example, caption 4 goes to row 1, label column 2, edit column 3.
QGroupBox* group(const QString& title, const std::initializer_list<const char16_t*>& captions,
                 QWidget* parent)
{
    auto* g = new QGroupBox(title, parent);
    auto* grid = new QGridLayout(g);
    int i = 0;
    for (const char16_t* c : captions) {
        grid->addWidget(new QLabel(QString::fromUtf16(c), g), i / 3, (i % 3) * 2);
        grid->addWidget(new QLineEdit(g), i / 3, (i % 3) * 2 + 1);
        ++i;
    }
    return g;
}
} // namespace

TFormTakeOver::TFormTakeOver(Source source, QWidget* parent) : QDialog(parent)
{
    // The entries are indexed by the Source value, so their order follows Menzhen 0, ZhuYuan 1,
    // TiJian 2.
    const struct
    {
        const char* name;
        const char16_t* caption;
    } kinds[] = {{"TFormLoginFromMenzhen", u"从门诊登录病人"},
                 {"TFormLoginFromZhuYuan", u"从住院登录病人"},
                 {"TFormLoginFromTiJian", u"从体检登录病人"}};
    const auto& k = kinds[static_cast<int>(source)];
    setObjectName(QString::fromLatin1(k.name));
    setWindowTitle(QString::fromUtf16(k.caption));

    auto* layout = new QVBoxLayout(this);
    auto* id = new QHBoxLayout;
    id->addWidget(new QLabel(QStringLiteral("病人ID"), this));
    id->addWidget(new QLineEdit(this), 1);
    auto* status = new QLabel(QStringLiteral("状态提示"), this);
    status->setObjectName(QStringLiteral("lblStatus"));
    id->addWidget(status);
    layout->addLayout(id);
    layout->addWidget(group(QStringLiteral("病人信息"),
                            {u"姓名", u"病历号", u"社保号", u"性别", u"联系电话", u"证件号",
                             u"年龄", u"联系地址", u"病人类型"},
                            this));
    layout->addWidget(
        group(QStringLiteral("检查信息"),
              {u"住院号", u"临床医生", u"临床科室", u"门诊号", u"超声号", u"自定义一", u"自定义二",
               u"临床诊断", u"收费", u"病床号", u"病人来源", u"检查项目", u"检查部位"},
              this));
    layout->addWidget(new QListWidget(this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}
