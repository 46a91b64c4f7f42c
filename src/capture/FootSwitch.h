#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Merges the pulses of a trigger device into stills: the first pulse of a burst starts a
// 500 ms timer and the timer takes one still, so a bouncing switch or a held pedal gives one
// picture. Pulses while no study is shown are ignored.
class FootSwitch : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<QString()> studyNumber; // the study number box of the working view
        std::function<void()> capture;        // the still (when a capture device works)
        std::function<void()> afterCapture;   // e.g. the enlarged preview's list
    };

    explicit FootSwitch(Hooks hooks, QObject* parent = nullptr);

    void pulse();
    QTimer* timer() { return &m_timer; }

private:
    void TimerComTimer();

    Hooks m_hooks;
    QTimer m_timer;
};
