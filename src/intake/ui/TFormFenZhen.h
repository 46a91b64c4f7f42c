#pragma once

#include "intake/CallClient.h"
#include "intake/Triage.h"

#include <QDialog>

#include <functional>

class CurrentStudy;
class Prompter;
struct StartupSettings;
class TDataModu;
class TriageQueueModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

// 分诊/呼叫病人 (F12): takes the next waiting patient of the triage queue into this room,
// calls the current patient again or sends the current patient back to the queue, and
// tells the call server of the triage desk.
class TFormFenZhen : public QDialog
{
    Q_OBJECT
public:
    struct Services
    {
        TDataModu& data;
        Prompter& prompter;
        const StartupSettings& settings; // room number, call server and port, device
        int timeoutMs = 2000;            // connecting and sending to the call server
    };
    // What the main window does for the dialog.
    struct Hooks
    {
        std::function<const CurrentStudy&()> current;
        // A study was made from the entry: list today's studies of this workstation and
        // make it the current study.
        std::function<void(qint64 studyKey, const Triage::Entry& entry)> taken;
        // List today's studies of this workstation (automatic triage found nobody).
        std::function<void()> listToday;
        // The study was sent back and is gone.
        // The study went back to the queue with these pictures (image_path, image_name).
        std::function<void(qint64 studyKey, const QList<std::pair<QString, QString>>& pictures)>
            sentBack;
    };

    TFormFenZhen(Services services, Hooks hooks, QWidget* parent = nullptr);
    ~TFormFenZhen() override;

    // Lists the queue, sets the captions and connects to the call server.
    void FormShow();
    // True once FormShow has finished (the connection attempt included).
    bool isReady() const { return m_ready; }
    bool callServerConnected() const { return m_connected; }
    void RzDBGrid1CellClick(int row);
    void RzButtonOkClick();
    void RzButton2Click();
    // The entry this dialog took last; none in a new dialog.
    const Triage::Entry& takenEntry() const { return m_taken; }

    QGroupBox* GroupBox1 = nullptr;
    QTableView* RzDBGrid1 = nullptr;
    QRadioButton* RzRadioButton1 = nullptr;
    QRadioButton* RzRadioButton2 = nullptr;
    QRadioButton* RzRadioButton3 = nullptr;
    QRadioButton* RzRadioButton4 = nullptr;
    QRadioButton* RzRadioButton5 = nullptr;
    QPushButton* RzButtonOk = nullptr;
    QPushButton* RzButton2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* lblStatus = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    enum class Outcome
    {
        Taken,
        Empty,
        Stopped
    };

    void build();
    void refreshQueue();
    void setDesignatedCaption(const QString& name);
    // Takes entries from pick until one is this room's; a lost race moves on to the next.
    Outcome takeNext(const std::function<Triage::Entry()>& pick);
    // Claims the entry and makes its study; Stopped after a message.
    Outcome takeEntry(const Triage::Entry& e, bool* lost);
    // Sends the text of Edit1 and closes the connection; false when nothing was sent.
    bool sendEdit1();
    void automaticTriage();
    void lastTriage();
    void designatedTriage();
    void callCurrentPatient();
    void sendBackCurrentPatient();
    void dataError(const std::exception& e);

    Services m_s;
    Hooks m_hooks;
    Triage m_triage;
    CallClient m_client;
    TriageQueueModel* m_model = nullptr;
    Triage::Entry m_taken;
    bool m_ready = false;
    bool m_started = false;
    bool m_connected = false;
    QString m_callFailure; // why the last call did not go out
    bool m_busy = false;
    bool m_closing = false;
};
