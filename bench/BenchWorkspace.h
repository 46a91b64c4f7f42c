#pragma once

#include "capture/ImageStore.h"
#include "capture/StillCapture.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "intake/Registration.h"

#include <QStringList>
#include <QTemporaryDir>

// Records what capture tells the user instead of showing it, so that a benchmark can fail
// with the message.
class BenchPrompter : public Prompter
{
public:
    bool show(const QString& text, const QString&, Icon, Buttons) override
    {
        shown << text;
        return true;
    }
    QStringList shown;
};

// A study registered as the new-study dialog saves one: the day's next number, the row and
// its audit entry.
Registration::Registered registerBenchStudy(const Database& db, const QString& name);

// A new workspace with its database and image store, and one study registered as the
// new-study dialog does: capture refuses pictures of a study that does not exist.
struct BenchWorkspace
{
    explicit BenchWorkspace(const QString& connection);
    QTemporaryDir dir;
    Workspace ws;
    Configer config;
    Database db;
    ImageStore store;
    BenchPrompter prompter;
    CaptureStudy study;
};
