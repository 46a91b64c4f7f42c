/*
 * Builds the registration form: a title label with a close button on top, then two group boxes in
 * which each label and its editor fill a grid cell pair, three pairs to a row, then the save and
 * clear buttons. The constructor creates every editor, fills the fixed choice lists, sets length
 * limits and starting values, and stores each widget in a public member for the owning dialog to
 * read and connect. The only behaviour wired here is the event filter on the title label, which
 * turns a mouse press into a system move of the whole top-level window.
 */
#include "intake/ui/PatientForm.h"

#include "common/PatientAge.h"
#include "common/ui/WidgetHelpers.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <QWindow>

namespace {

using WidgetHelpers::named;

// A maxLength of zero or less leaves Qt's default length limit in place; the charge, item and part
// editors are created that way.
QLineEdit* edit(const char* name, QWidget* parent, int maxLength = 0)
{
    auto* e = named(new QLineEdit(parent), name);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

// Combos start with no items, and editable unless told otherwise; a minimum contents length of 8
// characters stops an empty combo from shrinking to almost nothing in its grid cell.
QComboBox* formCombo(const char* name, QWidget* parent, bool editable = true)
{
    auto* c = WidgetHelpers::combo(name, parent, {}, editable);
    c->setMinimumContentsLength(8);
    return c;
}

// Pair i goes to grid row i / 3, with its label in column (i % 3) * 2 and its editor one column to
// the right; for example pair 7 lands in row 2, label in column 2, editor in column 3.
void addRows(QGridLayout* g, QWidget* parent,
             const std::vector<std::pair<const char16_t*, QWidget*>>& rows)
{
    int i = 0;
    for (const auto& [caption, w] : rows) {
        auto* l = new QLabel(QString::fromUtf16(caption), parent);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(l, i / 3, (i % 3) * 2);
        g->addWidget(w, i / 3, (i % 3) * 2 + 1);
        ++i;
    }
    // Only the editor columns 1, 3 and 5 take extra width, so the labels keep their natural width
    // as the form grows.
    for (int c = 1; c < 6; c += 2)
        g->setColumnStretch(c, 1);
}

} // namespace

PatientForm::PatientForm(const QString& title, QWidget* dialog) : QWidget(dialog)
{
    imgTop = named(new QLabel(title, this), "imgTop");
    imgTop->setToolTip(QStringLiteral("按下鼠标可以拖动窗体，以便在单屏下看图写报告"));
    imgTop->setFixedHeight(40);
    imgTop->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0e3d61, stop:1 #1b7fa6);"
        "color:white; font-size:17px; font-weight:bold; padding-left:14px;"));
    // Presses on the label reach eventFilter below, which uses them to move the window.
    imgTop->installEventFilter(this);

    grpPatient = named(new QGroupBox(QStringLiteral("病人信息"), this), "grpPatient");
    auto* gp = new QGridLayout(grpPatient);
    RzEditName = edit("RzEditName", grpPatient, 18);
    RzEditBingLiNum = edit("RzEditBingLiNum", grpPatient, 18);
    // The number can be seen in this form but not typed.
    RzEditBingLiNum->setReadOnly(true);
    RzEditSheBaoNum = edit("RzEditSheBaoNum", grpPatient, 18);
    RzComboBoxSex = formCombo("RzComboBoxSex", grpPatient, false);
    RzEditPhone = edit("RzEditPhone", grpPatient, 18);
    RzEditZhengJianNum = edit("RzEditZhengJianNum", grpPatient, 18);
    // At most three characters, and the validator below admits digits only; the empty string also
    // matches, so the field may be left blank.
    RzEditAge = edit("RzEditAge", grpPatient, 3);
    RzEditAge->setText(QStringLiteral("0"));
    RzEditAge->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,3}")), RzEditAge));
    // Not editable, so only the units that PatientAge lists can be chosen.
    RzComboBox1 = formCombo("RzComboBox1", grpPatient, false);
    RzComboBox1->addItems(PatientAge::units());
    RzComboBox1->setMinimumContentsLength(2);
    // The age digits and their unit share a single margin-less container, so addRows places them
    // as one editor in one cell.
    auto* age = new QWidget(grpPatient);
    auto* ageLayout = new QHBoxLayout(age);
    ageLayout->setContentsMargins(0, 0, 0, 0);
    ageLayout->addWidget(RzEditAge, 1);
    ageLayout->addWidget(RzComboBox1);
    RzComboBoxAddress = formCombo("RzComboBoxAddress", grpPatient);
    RzComboBoxType = formCombo("RzComboBoxType", grpPatient);
    RzComboBoxType->addItems({QStringLiteral("普通"), QStringLiteral("急诊"),
                              QStringLiteral("军人"), QStringLiteral("VIP")});
    // Nine pairs, so this group has grid rows 0 to 2.
    addRows(gp, grpPatient,
            {{u"姓  名", RzEditName},
             {u"病 历 号", RzEditBingLiNum},
             {u"社 保 号", RzEditSheBaoNum},
             {u"性  别", RzComboBoxSex},
             {u"联系电话", RzEditPhone},
             {u"证 件 号", RzEditZhengJianNum},
             {u"年  龄", age},
             {u"联系地址", RzComboBoxAddress},
             {u"病人类型", RzComboBoxType}});

    grpExam = named(new QGroupBox(QStringLiteral("检查信息"), this), "grpExam");
    auto* ge = new QGridLayout(grpExam);
    RzEditInHospitalNum = edit("RzEditInHospitalNum", grpExam, 18);
    RzComboBoxDoctor = formCombo("RzComboBoxDoctor", grpExam);
    RzComboBoxDepartment = formCombo("RzComboBoxDepartment", grpExam);
    RzComboBoxExamMethod = formCombo("RzComboBoxExamMethod", grpExam);
    RzEditMenZhenNum = edit("RzEditMenZhenNum", grpExam, 18);
    RzEditChaoShengNum = edit("RzEditChaoShengNum", grpExam, 18);
    RzComboBoxDef1 = formCombo("RzComboBoxDef1", grpExam);
    RzComboBoxDef2 = formCombo("RzComboBoxDef2", grpExam);
    RzComboBoxDeviceName = formCombo("RzComboBoxDeviceName", grpExam, false);
    RzComboBoxZhenDuan = formCombo("RzComboBoxZhenDuan", grpExam);
    RzEditCharge = edit("RzEditCharge", grpExam);
    RzEditCharge->setText(QStringLiteral("0"));
    RzEditBedNum = edit("RzEditBedNum", grpExam, 18);
    RzComboBoxImageFile = formCombo("RzComboBoxImageFile", grpExam);
    RzComboBoxImageFile->addItems({QStringLiteral("有"), QStringLiteral("无")});
    // Index -1 leaves the combo showing nothing instead of its first item, so nothing is preset
    // until a choice is made.
    RzComboBoxImageFile->setCurrentIndex(-1);
    RzDateTimePicker =
        named(new QDateTimeEdit(QDateTime::currentDateTime(), grpExam), "RzDateTimePicker");
    RzDateTimePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    RzDateTimePicker->setCalendarPopup(true);
    RzComboBoxPatientSource = formCombo("RzComboBoxPatientSource", grpExam);
    RzComboBoxPatientSource->addItems({QStringLiteral("门诊"), QStringLiteral("住院"),
                                       QStringLiteral("体检"), QStringLiteral("外来")});
    RzComboBoxImageQuality = formCombo("RzComboBoxImageQuality", grpExam);
    RzComboBoxImageQuality->addItems(
        {QStringLiteral("一般"), QStringLiteral("较好"), QStringLiteral("较差")});
    RzComboBoxImageQuality->setCurrentIndex(-1);
    RzComboBoxAEName = formCombo("RzComboBoxAEName", grpExam);
    RzEditExamItem = edit("RzEditExamItem", grpExam);
    RzEditExamPart = edit("RzEditExamPart", grpExam);
    // Eighteen pairs fill rows 0 to 5; the body-part row and the check list are therefore placed
    // by hand in rows 6 and 7 below.
    addRows(ge, grpExam,
            {{u"住 院 号", RzEditInHospitalNum},
             {u"申请医师", RzComboBoxDoctor},
             {u"申请科室", RzComboBoxDepartment},
             {u"检查方法", RzComboBoxExamMethod},
             {u"门 诊 号", RzEditMenZhenNum},
             {u"超 声 号", RzEditChaoShengNum},
             {u"自定义一", RzComboBoxDef1},
             {u"自定义二", RzComboBoxDef2},
             {u"设备型号", RzComboBoxDeviceName},
             {u"临床诊断", RzComboBoxZhenDuan},
             {u"收费额度", RzEditCharge},
             {u"病 床 号", RzEditBedNum},
             {u"影像文件", RzComboBoxImageFile},
             {u"检查时间", RzDateTimePicker},
             {u"病人来源", RzComboBoxPatientSource},
             {u"影像质量", RzComboBoxImageQuality},
             {u"主机名称", RzComboBoxAEName},
             {u"检查项目", RzEditExamItem}});
    // The label sits in column 0 and the editor spans the five columns 1 to 5, one full row,
    // unlike the paired editors.
    ge->addWidget(new QLabel(QStringLiteral("检查部位"), grpExam), 6, 0, Qt::AlignRight);
    ge->addWidget(RzEditExamPart, 6, 1, 1, 5);
    // The check list sits under the body-part editor and spans the same five columns.
    RzCheckList1 = WidgetHelpers::checkList("RzCheckList1", grpExam, 146, 26);
    WidgetHelpers::fitCheckList(RzCheckList1, 3, 4);
    ge->addWidget(RzCheckList1, 7, 1, 1, 5);

    btnSaveAndExit = named(new QPushButton(this), "btnSaveAndExit");
    btnClear = named(new QPushButton(this), "btnClear");
    btnCloseWin = named(new QPushButton(QStringLiteral("×"), this), "btnCloseWin");
    btnCloseWin->setFixedSize(30, 30);
    btnCloseWin->setToolTip(QStringLiteral("关闭"));
    // With autoDefault off, none of these buttons becomes the dialog's default button, so pressing
    // Enter in an editor does not press one of them.
    for (QPushButton* b : {btnSaveAndExit, btnClear, btnCloseWin})
        b->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(imgTop, 1);
    top->addWidget(btnCloseWin);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSaveAndExit);
    buttons->addWidget(btnClear);
    auto* layout = new QVBoxLayout(this);
    // No margin at the top or sides, so the title bar reaches the edges of the form; only the
    // bottom keeps 8 pixels.
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addLayout(top);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 4, 10, 0);
    body->addWidget(grpPatient);
    body->addWidget(grpExam);
    body->addLayout(buttons);
    layout->addLayout(body);
}

// Any mouse press on the title label starts a system move of the top-level window and is consumed,
// so the label never sees it; when the window has no native handle yet, the press is still
// consumed but nothing moves. All other events and widgets go to the base filter.
bool PatientForm::eventFilter(QObject* watched, QEvent* event)
{
    // The top picture drags the borderless dialog.
    if (watched == imgTop && event->type() == QEvent::MouseButtonPress) {
        if (QWindow* w = window()->windowHandle())
            w->startSystemMove();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
