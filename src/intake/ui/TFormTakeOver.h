#pragma once

#include <QDialog>

// 从门诊/住院/体检登录病人: taking a patient over from the hospital's out-patient,
// in-patient or health-check system. The form is laid out but not connected to those
// systems yet; 确定 stays disabled and 取消 (or Escape) closes it.
class TFormTakeOver : public QDialog
{
    Q_OBJECT
public:
    enum class Source
    {
        Menzhen = 0,
        ZhuYuan = 1,
        TiJian = 2
    };

    explicit TFormTakeOver(Source source, QWidget* parent = nullptr);
};
