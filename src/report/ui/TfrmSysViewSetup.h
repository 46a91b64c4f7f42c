/*
 * Declares the diagnosis-keyword settings dialog: public widget pointers and button handlers, with
 * a private phrase store and prompter.
 */
#pragma once

#include "common/PromptGuard.h"
#include "report/DiagnosisPhrases.h"

#include <QDialog>

class Prompter;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// 系统设置: the frequently used diagnosis phrases (常用诊断关键词), added and deleted.
class TfrmSysViewSetup : public QDialog
{
    Q_OBJECT
public:
    TfrmSysViewSetup(const Database& db, Prompter& prompter, QWidget* parent = nullptr);

    void FormCreate();
    void RzButton15Click(); // 增加
    void RzButton16Click(); // 删除
    void btnOkClick();

    QTreeWidget* DiagnosisList = nullptr;
    QLineEdit* RzEditKeyWord = nullptr;
    QPushButton* RzButton15 = nullptr;
    QPushButton* RzButton16 = nullptr;
    QPushButton* btnOk = nullptr;

private:
    DiagnosisPhrases m_phrases;
    Prompter& m_prompter;
    // This member must stay declared after m_prompter, because its initializer reads m_prompter
    // and members are initialized in declaration order.
    PromptGuard m_guarded{m_prompter};
};
