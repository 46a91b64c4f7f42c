#pragma once

#include <QDialog>
#include <QTcpSocket>
#include <QTimer>

class Configer;
class Prompter;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// 登记设置: the call-server connection of this room with its test, and, shown only, the
// registration defaults and the connections to the hospital information systems.
class TFormDengJiSetup : public QDialog
{
    Q_OBJECT
public:
    // callServer: the address the main window read at start-up; the test uses it.
    TFormDengJiSetup(Configer& settings, QString callServer, Prompter& prompter,
                     QWidget* parent = nullptr, int timeoutMs = 2000);

    // Reads the keys into the editors and shows the first page.
    void FormShow();
    void PortNameChange(int value);
    void RoomNumberChange(int value);
    // 测试: connects to the call server without waiting; the outcome comes as a message.
    void RzButton1Click();
    bool testRunning() const
    {
        return m_test.state() != QAbstractSocket::UnconnectedState || m_timer.isActive();
    }

    QTabWidget* RzPageControl1 = nullptr;
    QLineEdit* RzEditComputerName = nullptr;
    QSpinBox* PortName = nullptr;
    QSpinBox* RoomNumber = nullptr;
    QPushButton* RzButton1 = nullptr;
    QLineEdit* Connection1 = nullptr;
    QLineEdit* Connection2 = nullptr;
    QLineEdit* Connection3 = nullptr;
    QPlainTextEdit* RzMemo1 = nullptr;
    QPlainTextEdit* RzMemo2 = nullptr;
    QPlainTextEdit* RzMemo3 = nullptr;
    QComboBox* ScanDevice = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    QWidget* buildDefaultsPage();
    QWidget* buildCallPage();
    QWidget* buildHisPage();
    void testFinished(const QString& message);

    Configer& m_settings;
    QString m_callServer;
    Prompter& m_prompter;
    QTcpSocket m_test;
    QTimer m_timer;
    bool m_loading = false;
};
