/*
 * Implements the usws-cli commands. run splits off --workspace, then answers help and version and
 * the commands that need no workspace. After that it resolves the workspace, locks it when it has
 * a config, and dispatches to a method here or to the Triage, ReportFile, Maintenance, Register,
 * Join or Dicom command classes. Results go to m_out and messages to m_err. Exit status is 0 on
 * success, 2 on bad usage, 1 on failure, and 3 for a report written with unreadable chosen images.
 * report, export and render all end in writeStudyPdf.
 */
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/TriageCommands.h"
#include "common/StationName.h"

#include "app/LoginService.h"
#include "capture/CaptureGraph.h"
#include "capture/ClipCapture.h"
#include "capture/EncoderCatalogue.h"
#include "capture/FtpClient.h"
#include "capture/ImageStore.h"
#include "capture/PictureCache.h"
#include "capture/StillCapture.h"
#include "capture/StoreCheck.h"
#include "capture/StreamFormat.h"
#include "capture/UploadQueue.h"
#include "cli/DicomCommands.h"
#include "cli/JoinCommand.h"
#include "cli/MaintenanceCommands.h"
#include "cli/RegisterCommand.h"
#include "cli/ReportFileCommands.h"
#include "common/AppVersion.h"
#include "common/Configer.h"
#include "common/IniFile.h"
#include "common/PrivateFiles.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "common/WorkspaceLock.h"
#include "data/Database.h"
#include "data/PasswordStorage.h"
#include "data/Schema.h"
#include "data/WorkspaceInit.h"
#include "report/ReportAliases.h"
#include "report/ReportImages.h"
#include "report/ReportTemplates.h"
#include "report/StudyReport.h"
#include "report/engine/FrPainter.h"
#include "review/AnnotationBurner.h"
#include "review/AnnotationFile.h"
#include "settings/DictionaryDefinition.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostInfo>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <thread>

namespace {

// Messages of the capture logic go to standard error; questions are answered yes.
class StreamPrompter : public Prompter
{
public:
    // Holds the stream by reference, so the stream must outlive the prompter.
    explicit StreamPrompter(QTextStream& err) : m_err(err) {}
    bool show(const QString& text, const QString& caption, Icon, Buttons) override
    {
        m_err << caption << ": " << text << '\n';
        // Returns at once without reading input, so a capture run from a script never stops to
        // wait for an answer.
        return true;
    }

private:
    QTextStream& m_err;
};

} // namespace

// The full help goes to m_out for status 0 and to m_err otherwise. The status is handed back
// unchanged, so callers can end with return usage(2).
int CliCommands::usage(int status)
{
    (status ? m_err : m_out)
        << "usws-cli " << AppVersion::text()
        << " — 澜川超声工作站的管理与诊断命令（不开窗口）\n"
           "\n"
           "工作区: --workspace DIR，否则 $USWS_HOME；源码构建时为程序所在目录；安装后为\n"
           "/etc/usws/workspace 所指的目录，否则 $XDG_DATA_HOME/usws（通常 "
           "~/.local/share/usws）。\n"
           "\n"
           "用法:\n"
           "  usws-cli --version | --help\n"
           "  usws-cli config get --file F --section S --key K [--type string|int|bool] [--default "
           "D]\n"
           "  usws-cli config set --file F --section S --key K --value V\n"
           "  usws-cli --workspace DIR init-db [--demo]\n"
           "  usws-cli --workspace DIR check\n"
           "  usws-cli --workspace DIR add-doctor --department D --name N --role R [--password P]\n"
           "      （不写 --password 时从标准输入的第一行读取密码）\n"
           "  usws-cli schema-script --dialect SQLITE|PGSQL|ODBC\n"
           "  usws-cli --workspace DIR devices\n"
           "  usws-cli --workspace DIR capture --study KEY --user DOCTORKEY [--clip SECONDS]\n"
           "  usws-cli --workspace DIR report --study KEY [--template FILE] --pdf OUT [--force]\n"
           "      （不写 --template 时：按打印窗口的自动选择和该病历选定的图像）\n"
           "  usws-cli render --template FILE --pdf OUT [--workspace DIR --study KEY] [--force]\n"
           "  usws-cli report-map --file F   （写出内置的报告字段别名）\n"
        << TriageCommands::usage();
    (status ? m_err : m_out) << ReportFileCommands::usage();
    (status ? m_err : m_out) << MaintenanceCommands::usage();
    (status ? m_err : m_out) << RegisterCommand::usage();
    (status ? m_err : m_out) << JoinCommand::usage();
    (status ? m_err : m_out) << DicomCommands::usage();
    return status;
}

int CliCommands::commandHelp(const QString& command)
{
    // The whole text, then only the entries of this command: an entry is its "usws-cli" line
    // and the indented lines under it.
    QString all;
    {
        QTextStream whole(&all);
        // A throwaway CliCommands writing both of its streams into all, so the text searched is
        // exactly what usage prints.
        CliCommands(whole, whole).usage(0);
    }
    QStringList entries;
    bool inEntry = false;
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("  usws-cli"))) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const qsizetype at = words.indexOf(command);
            // Words are matched whole, so report does not match report-map. at > 0 rejects both
            // not found and the leading usws-cli. A word directly after --workspace is its value,
            // not the command. Example: for "  usws-cli --workspace DIR check", check is found at
            // 3 after DIR and the line is taken. Lines with the same command, such as config get
            // and config set, are all taken.
            inEntry = at > 0 && (at < 2 || words.at(at - 1) != QLatin1String("--workspace"));
        } else if (!line.startsWith(QLatin1String("      "))) {
            // Lines indented six spaces continue the current entry; a blank or any other line ends
            // it.
            inEntry = false;
        }
        if (inEntry)
            entries << line;
    }
    // A command with no entry, such as an unknown one, gets the whole help with status 0.
    if (entries.isEmpty())
        return usage(0);
    m_out << "用法:\n" << entries.join(QLatin1Char('\n')) << '\n';
    return 0;
}

int CliCommands::run(const QStringList& argsIn)
{
    // Checked on the raw arguments, before --workspace or the command is taken out.
    if (const QString twice = CliOptions::repeated(argsIn); !twice.isEmpty()) {
        m_err << "选项 " << twice << " 给了两次，请只给一次\n";
        return 2;
    }
    QStringList args = argsIn;
    QString workspace;
    // --workspace may come anywhere. It and its value are removed, so the command becomes the
    // first remaining word. A trailing --workspace with no value is a usage error.
    const qsizetype w = args.indexOf(QStringLiteral("--workspace"));
    if (w >= 0) {
        if (w + 1 >= args.size())
            return usage(2);
        workspace = args.at(w + 1);
        args.remove(w, 2);
    }
    if (args.isEmpty())
        return usage(2);
    const QString command = args.takeFirst();
    // "usws-cli register --help" asks for the usage of register, not for a register.
    if (command == QLatin1String("help") || command == QLatin1String("--help"))
        return usage(0);
    // --help anywhere after the command asks for that command's entries only.
    if (args.contains(QStringLiteral("--help")))
        return commandHelp(command);
    if (command == QLatin1String("version") || command == QLatin1String("--version")) {
        m_out << "usws-cli " << AppVersion::text() << '\n';
        return 0;
    }
    // config, schema-script and report-map work on explicit files or no files, so they run before
    // the workspace is resolved and locked.
    if (command == QLatin1String("config"))
        return config(args);
    if (command == QLatin1String("schema-script"))
        return schemaScript(args);
    if (command == QLatin1String("report-map")) {
        const QString file = CliOptions::lenient(args).value(QStringLiteral("file"));
        if (file.isEmpty())
            return usage(2);
        return ReportAliases::save(file, ReportAliases::builtIn()) ? 0 : 1;
    }
    // Records whether --workspace was given explicitly. render needs this because the next line
    // always resolves some directory.
    const bool hasWorkspace = w >= 0;
    workspace = Workspace::resolve(workspace, QCoreApplication::applicationDirPath());
    // Held while the command runs, so that a restore never pulls the database away.
    std::optional<WorkspaceLock> lock;
    // A workspace without a config file gets neither the size check nor a lock.
    if (Workspace(workspace).hasConfig()) {
        // An oversized settings file stops every workspace command before anything else reads it.
        if (const IniFile settings(Workspace(workspace).configPath()); settings.tooLarge()) {
            m_err << settings.tooLargeMessage() << '\n';
            return 1;
        }
        lock.emplace(Workspace(workspace).appPath());
        // Commands that need the workspace alone ask for the exclusive lock. A non-empty failure()
        // means the lock file could not be made; an empty one means another holder.
        if (MaintenanceCommands::needsWorkspaceAlone(command, args)) {
            const QString verb = command == QLatin1String("restore") ? QStringLiteral("恢复")
                                                                     : QStringLiteral("修复");
            if (!lock->lockExclusive()) {
                if (!lock->failure().isEmpty())
                    m_err << "无法在工作区 " << workspace << " 中建立锁文件，不能" << verb << "："
                          << lock->failure() << '\n';
                else
                    m_err << "工作站或其他 usws-cli 正在使用工作区 " << workspace
                          << "，请先关闭它们再" << verb << "。\n";
                return 1;
            }
        } else if (!lock->lockShared()) {
            m_err << "工作区 " << workspace << " 的数据库正在恢复，请稍后再试。\n";
            return 1;
        }
    }
    if (command == QLatin1String("render"))
        return render(workspace, hasWorkspace, args);
    if (command == QLatin1String("report"))
        return report(workspace, args);
    if (command == QLatin1String("export"))
        return exportStudy(workspace, args);
    if (command == QLatin1String("stats"))
        return ReportFileCommands(m_out, m_err).stats(workspace, args);
    if (command == QLatin1String("init-db"))
        return initDb(workspace, args);
    if (command == QLatin1String("check"))
        return check(workspace);
    if (command == QLatin1String("add-doctor"))
        return addDoctor(workspace, args);
    if (command == QLatin1String("devices"))
        return devices(workspace);
    if (command == QLatin1String("capture"))
        return capture(workspace, args);
    if (command == QLatin1String("triage"))
        return TriageCommands(m_out, m_err).run(workspace, args);
    if (command == QLatin1String("register"))
        return RegisterCommand(m_out, m_err).run(workspace, args);
    if (command == QLatin1String("join"))
        return JoinCommand(m_out, m_err).run(workspace, args);
    // Dicom and Maintenance commands are recognised through handles(), last; whatever is left is
    // unknown.
    if (DicomCommands::handles(command))
        return DicomCommands(m_out, m_err).run(command, workspace, args);
    if (MaintenanceCommands::handles(command))
        return MaintenanceCommands(m_out, m_err).run(command, workspace, args);
    m_err << "未知命令: " << command << '\n';
    return usage(2);
}

int CliCommands::config(const QStringList& args)
{
    if (args.isEmpty())
        return usage(2);
    // The verb comes first and the options after it. file, section and key are required before the
    // verb is even looked at.
    const QString verb = args.first();
    const auto o = CliOptions::lenient(args.mid(1));
    if (!o.contains(QStringLiteral("file")) || !o.contains(QStringLiteral("section")) ||
        !o.contains(QStringLiteral("key")))
        return usage(2);
    IniFile ini(o.value(QStringLiteral("file")));
    const QString section = o.value(QStringLiteral("section"));
    const QString key = o.value(QStringLiteral("key"));
    if (verb == QLatin1String("get")) {
        // The defaults of a file not read are no answer.
        if (ini.tooLarge()) {
            m_err << ini.tooLargeMessage() << '\n';
            return 1;
        }
        const QString type = o.value(QStringLiteral("type"), QStringLiteral("string"));
        const QString def = o.value(QStringLiteral("default"));
        if (type == QLatin1String("string")) {
            m_out << ini.readString(section, key, def) << '\n';
        } else if (type == QLatin1String("int") || type == QLatin1String("bool")) {
            // int and bool share an integer default, which is 0 when --default is empty. For bool
            // the default is d != 0, so --default 5 means true, and the answer is printed as 1 or
            // 0.
            int d = 0;
            if (!def.isEmpty() && !IniFile::parseInteger(def, d)) {
                m_err << "默认值不是整数: " << def << '\n';
                return 2;
            }
            if (type == QLatin1String("int"))
                m_out << ini.readInteger(section, key, d) << '\n';
            else
                m_out << (ini.readBool(section, key, d != 0) ? 1 : 0) << '\n';
        } else {
            // Any other --type is a usage error.
            return usage(2);
        }
        return 0;
    }
    if (verb == QLatin1String("set")) {
        if (!o.contains(QStringLiteral("value")))
            return usage(2);
        // The value is written as text whatever type is meant; a failed write prints ini.error()
        // and returns 1.
        if (!ini.writeString(section, key, o.value(QStringLiteral("value")))) {
            m_err << ini.error() << '\n';
            return 1;
        }
        return 0;
    }
    return usage(2);
}

int CliCommands::initDb(const QString& workspace, const QStringList& args)
{
    const bool demo = args.contains(QStringLiteral("--demo"));
    const WorkspaceInit::Result r = WorkspaceInit::run(Workspace(workspace), demo);
    (r.ok ? m_out : m_err) << r.message << '\n';
    return r.ok ? 0 : 1;
}

int CliCommands::check(const QString& workspace)
{
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("usws-check"));
    db.setCheckBudget(0);
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        // For a damaged database the error text stands alone, without the connection-failure
        // prefix.
        m_err << (db.damaged() ? QString() : QStringLiteral("数据库连接失败: ")) << error << '\n';
        return 1;
    }
    try {
        SchemaManager schema(db);
        const int version = schema.version();
        m_out << "后端: " << db.describe() << '\n';
        m_out << "程序版本: " << AppVersion::text() << '\n';
        m_out << "结构版本: " << version << " (本程序: " << Schema::Version << ")\n";
        const SchemaManager::LastUpgrade last = schema.lastUpgrade();
        if (!last.program.isEmpty())
            m_out << "最近升级数据库的程序: " << last.program << " ("
                  << last.time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) << ", " << last.station
                  << ")\n";
        // A mismatch in either direction fails the check, with a different message for a newer
        // schema than for one needing an upgrade.
        if (version != Schema::Version) {
            m_err << (version > Schema::Version ? "数据库结构比本程序新\n"
                                                : "数据库结构需要升级: usws-cli init-db\n");
            return 1;
        }
        // Prints the row count of each listed table.
        for (const char* table : {"Study", "images", "patient", "DD_Department", "DD_Doctor",
                                  "DD_Bodypart", "DD_Modality", "知识库表"}) {
            const QString t = QString::fromUtf8(table);
            m_out << t << ": "
                  << db.scalar(QStringLiteral("select count(*) from ") + t).toLongLong() << '\n';
        }
        // The study data set must open with its full field list.
        db.query(db.dialect().selectTop(1, QStringLiteral("* from Study")));
        const QString passwords =
            PasswordStorage::detect(db, PasswordStorage::modeFromName(config.passwordStorage()))
                .note();
        if (!passwords.isEmpty())
            m_out << passwords << '\n';
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
    // Group rights are the shared workspace's; any other reader is one too many.
    const QFileDevice::Permissions others =
        (QFileDevice::ReadGroup | QFileDevice::ReadOther) &
        ~PrivateFiles::permissionsIn(QFileInfo(config.path()).absolutePath());
    // Only a warning: the check still returns 0.
    if (QFile::permissions(config.path()) & others)
        m_out << "警告: " << config.path()
              << " 可被其他用户读取，其中有数据库密码。请执行 chmod 600 " << config.path() << '\n';
    return 0;
}

int CliCommands::addDoctor(const QString& workspace, const QStringList& args)
{
    const auto o = CliOptions::lenient(args);
    // department, name and role must be non-empty after trimming.
    for (const char* need : {"department", "name", "role"})
        if (o.value(QString::fromLatin1(need)).trimmed().isEmpty())
            return usage(2);
    QString password = o.value(QStringLiteral("password"));
    // Stdin is read only when --password is absent. A given but empty --password falls through to
    // the empty check and exits with 2.
    if (!o.contains(QStringLiteral("password"))) {
        QTextStream in(stdin);
        password = in.readLine();
    }
    if (password.isEmpty()) {
        m_err << "密码不能为空\n";
        return 2;
    }
    const QString role = o.value(QStringLiteral("role"));
    // Every role 系统设置 offers, 管理员 included: an empty department is set up from here too.
    const QStringList& roles = DictionaryDefinition::doctorRoles();
    if (!roles.contains(role)) {
        m_err << "角色必须是 " << roles.join(QStringLiteral("、")) << " 之一\n";
        return 2;
    }
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("usws-admin"));
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        m_err << "数据库连接失败: " << error << '\n';
        return 1;
    }
    db.setSession({}, QStringLiteral("usws-cli"));
    try {
        // Refuses to write into a database whose schema is newer than this program.
        SchemaManager(db).checkNotNewer();
        const PasswordStorage passwords =
            PasswordStorage::detect(db, PasswordStorage::modeFromName(config.passwordStorage()));
        QString refusal;
        // account is passed as given, untrimmed, unlike department and name.
        const qint64 key = LoginService(db, passwords)
                               .addDoctor(o.value(QStringLiteral("department")).trimmed(),
                                          o.value(QStringLiteral("name")).trimmed(), role, password,
                                          o.value(QStringLiteral("account")), &refusal);
        // A key of 0 means the doctor was not added, and refusal holds why.
        if (key == 0) {
            m_err << refusal << '\n';
            return 1;
        }
        m_out << "已添加医生 " << o.value(QStringLiteral("name")).trimmed() << " (doctor_key "
              << key << ")\n";
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
    return 0;
}

int CliCommands::schemaScript(const QStringList& args)
{
    const auto o = CliOptions::lenient(args);
    bool ok = false;
    // An unknown or missing --dialect is a usage error; otherwise the script goes to m_out.
    const DbKind kind = SqlDialect::fromName(o.value(QStringLiteral("dialect")), &ok);
    if (!ok)
        return usage(2);
    m_out << Schema::script(kind);
    return 0;
}

int CliCommands::devices(const QString& workspace)
{
    const Configer config(Workspace(workspace).configPath());
    CaptureGraph graph(config.showTestSource());
    m_out << "视频设备:\n";
    for (const QString& name : graph.VideoDeviceNames()) {
        // Each device is selected in turn, because inputs and ProcAmp ranges are read from the
        // selected one.
        graph.SelectVideoDevice(name);
        m_out << "  " << name << '\n';
        m_out << "    输入: " << graph.VideoInputNames().join(QStringLiteral(", ")) << '\n';
        // Fixed text, not read from the device.
        m_out << "    制式: PAL, NTSC\n";
        for (ProcAmp p :
             {ProcAmp::Brightness, ProcAmp::Contrast, ProcAmp::Hue, ProcAmp::Saturation}) {
            const CaptureGraph::Range r = graph.GetProcAmpRange(p);
            // Controls the device reports no range for are left out; the others print as the
            // enum's integer.
            if (r.valid)
                m_out << "    ProcAmp " << int(p) << ": " << r.minimum << " .. " << r.maximum
                      << " (默认 " << r.defaultValue << ")\n";
        }
    }
    m_out << "音频设备:\n";
    for (const QString& name : graph.AudioDeviceNames())
        m_out << "  " << name << '\n';
    m_out << "颜色格式: " << StreamFormat::colourNames().join(QStringLiteral(", ")) << '\n';
    m_out << "压缩器:\n";
    for (const QString& name : EncoderCatalogue::compressorNames())
        m_out << "  " << name << '\n';
    m_out << "当前压缩器: " << config.compressor() << " -> "
          << EncoderCatalogue::encoderFactory(config.compressor()) << '\n';
    return 0;
}

int CliCommands::capture(const QString& workspace, const QStringList& args)
{
    const auto o = CliOptions::lenient(args);
    bool okStudy = false;
    const qint64 study = o.value(QStringLiteral("study")).toLongLong(&okStudy);
    const QString user = o.value(QStringLiteral("user")).trimmed();
    // --study must be a positive integer and --user non-blank.
    if (!okStudy || study <= 0 || user.isEmpty())
        return usage(2);
    // -1 means a still. --clip accepts 0 to 600 seconds.
    int clipSeconds = -1;
    if (o.contains(QStringLiteral("clip"))) {
        bool okClip = false;
        clipSeconds = o.value(QStringLiteral("clip")).toInt(&okClip);
        if (!okClip || clipSeconds < 0 || clipSeconds > 600)
            return usage(2);
    }
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("usws-capture"));
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        m_err << "数据库连接失败: " << error << '\n';
        return 1;
    }
    StreamPrompter prompter(m_err);
    try {
        // Read whole: an open SQLite statement would pin an old snapshot and make the later
        // write fail at once as soon as another process has written.
        CaptureStudy current{study, QString(), user};
        current.CurrentStudyNumber =
            db.scalar(QStringLiteral("select study_guid from Study where study_key = ?"), {study})
                .toString();
        ImageStore store(db, config, ws, StationName::current());
        if (!store.open(&prompter))
            return 1;
        // Left-over temporary files are cleared before a new capture is stored.
        StoreCheck(db, store, ws).removeStaleTemporaries(QDate::currentDate());
        std::unique_ptr<UploadQueue> uploads;
        // The upload queue exists only when the store is not single, and is kept in
        // data/upload-queue.txt.
        if (!store.isSingle()) {
            const FtpSettings ftp{config.ftpHost(), config.ftpUser(), config.ftpPassword()};
            uploads = std::make_unique<UploadQueue>(
                ws.file(QStringLiteral("data/upload-queue.txt")), ftp,
                UploadQueue::Places{store.imageRoot(), ws.file(QStringLiteral("data"))});
            const QString connection = db.connection().connectionName();
            uploads->setStillWanted(UploadQueue::rowCheck(connection, db.kind()));
            uploads->setRemovable(UploadQueue::removalCheck(connection, db.kind()));
            if (!uploads->setAside().isEmpty())
                m_err << uploads->setAsideMessage() << "\n";
        }
        CaptureGraph graph(config.showTestSource());
        if (graph.VideoDeviceNames().isEmpty()) {
            m_err << "没有找到视频捕获设备,无法采集图像！\n";
            return 1;
        }
        const QString stored = config.videoDevice();
        // The stored device is used when it is still present, otherwise the first one. Input and
        // audio device are chosen the same way.
        graph.SelectVideoDevice(
            graph.VideoDeviceNames().contains(stored) ? stored : graph.VideoDeviceNames().first());
        if (!graph.VideoInputNames().isEmpty()) {
            const QString input = config.videoSource();
            graph.SelectVideoInput(
                graph.VideoInputNames().contains(input) ? input : graph.VideoInputNames().first());
        }
        graph.SetVideoStandard(config.standard());
        graph.SetStreamFormat(true, config.captureColor(), config.captureVideoSize());
        if (!graph.startPreview(&error)) {
            m_err << "启动视频失败: " << error << '\n';
            return 1;
        }
        // Waits up to 10000 ms. The frame is only used by the still path below; a clip records
        // from the live graph.
        const QImage frame = graph.waitForNextFrame(10000);
        if (clipSeconds >= 0) {
            if (!graph.AudioDeviceNames().isEmpty()) {
                const QString audio = config.audioDevice();
                graph.SelectAudioDevice(graph.AudioDeviceNames().contains(audio)
                                            ? audio
                                            : graph.AudioDeviceNames().first());
            }
            ClipCapture clip(
                store, prompter, [&db] { return db.serverNow(); }, uploads.get());
            CaptureGraph::ClipOptions options;
            options.encoder = ClipCapture::encoderFor(config);
            options.withAudio = config.useAudio() && graph.hasAudioDevice() &&
                                !graph.CurrentAudioDevice().isEmpty();
            const QString path = clip.start(
                current,
                [&](const QString& p, QString* e) {
                    // The path the clip picks is put into the options just before recording
                    // starts.
                    options.path = p;
                    return graph.startRecording(options, e);
                },
                [&](QString* e) { return graph.stopRecording(e); });
            if (path.isEmpty())
                return 1;
            // A length of 0 still records up to the first tick, as the workstation does.
            std::this_thread::sleep_for(std::chrono::seconds(qMax(1, clipSeconds)));
            const QString done = clip.stop([&](QString* e) { return graph.stopRecording(e); });
            graph.stopPreview();
            if (done.isEmpty())
                return 1;
            // Uploads get up to 60 s after a clip and 15 s after a still. A timeout is only a
            // message; the exit status stays 0.
            if (uploads && !uploads->waitUntilEmpty(60000))
                m_err << "图像服务器暂不可用，稍后重传\n";
            m_out << done << '\n';
            return 0;
        }
        // The preview is stopped before the still is stored.
        graph.stopPreview();
        StillCapture still(
            store, config, prompter, [&db] { return db.serverNow(); }, uploads.get());
        const QString path = still.take(current, frame);
        if (path.isEmpty())
            return 1;
        if (uploads && !uploads->waitUntilEmpty(15000))
            m_err << "图像服务器暂不可用，稍后重传\n";
        m_out << path << '\n';
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
    return 0;
}

namespace {

// The workspace's aliases: ReportMap.xml when it is there, else the built-in list.
void loadAliases(const Workspace& ws, ReportAliases& aliases)
{
    const QString map = ws.file(QStringLiteral("ReportMap.xml"));
    if (QFileInfo::exists(map))
        aliases.load(map);
}

// Prepares the study's report (or the bare template), puts in its images and writes the PDF,
// or with byExtension the file format of the name's extension (page: the page a picture shows).
int writeStudyPdf(QTextStream& out, QTextStream& err, const Database& db, const Workspace& ws,
                  const Configer& config, qint64 study, QString templatePath, const QString& pdf,
                  bool byExtension = false, int page = 0)
{
    ReportAliases aliases;
    loadAliases(ws, aliases);
    const StudyReport::Texts texts{config.hospitalName(), config.reportTitle()};
    QList<ReportImage> images;
    QString bodyPart;
    // Marked copies of chosen images live here. QTemporaryDir removes the folder when this
    // function returns, after the file has been written.
    const QTemporaryDir marked;
    // With study 0 the bare template is rendered, with no images and an empty body part.
    if (study > 0) {
        ImageStore store(db, config, ws, StationName::current());
        StreamPrompter prompter(err);
        if (!store.open(&prompter))
            return 1;
        // Other rooms' pictures come from the image server, as for the window's print; the
        // marked ones go in with their marks.
        std::unique_ptr<PictureCache> cache;
        if (!store.isSingle())
            cache = std::make_unique<PictureCache>(
                ws.file(QStringLiteral("data/picture-cache")),
                FtpSettings{config.ftpHost(), config.ftpUser(), config.ftpPassword()},
                qint64(config.pictureCacheMB()) * 1024 * 1024);
        // Maps each path handed to the report back to its folder\name form on the server.
        QHash<QString, QString> serverPath; // local or cache path -> server path
        images = ReportImages::load(
            db, study, [&](const QString& folder, const QString& name) -> QString {
                QString path = store.fullPath(folder, name);
                // The local file is used when it exists; only a missing one is looked up in the
                // cache.
                if (cache && !QFileInfo::exists(path))
                    path = cache->pathFor(folder + QLatin1Char('\\') + name);
                serverPath.insert(path, folder + QLatin1Char('\\') + name);
                return path;
            });
        QStringList wanted;
        QStringList chosen;
        // Only chosen images matter. wanted holds those not yet present locally or in the cache.
        for (const ReportImage& image : std::as_const(images)) {
            if (!image.Chosen)
                continue;
            chosen << serverPath.value(image.Path);
            if (cache && !QFileInfo::exists(image.Path))
                wanted << serverPath.value(image.Path);
        }
        if (cache) {
            // Marks made on another workstation; this workstation's own copy is kept.
            cache->setMarksFolder(ws.file(QStringLiteral("data")));
            cache->fetchMarks(chosen);
        }
        // wanted is filled only when a cache exists, so cache is never null here.
        if (!wanted.isEmpty()) {
            QString error;
            QStringList missing = cache->fetchNow(wanted, {}, &error);
            // Each missing entry is cut to the part after the last backslash, e.g. folder\a.jpg
            // becomes a.jpg.
            for (QString& m : missing)
                m = m.section(QLatin1Char('\\'), -1);
            if (!missing.isEmpty())
                err << PictureCache::missingMessage(config.ftpHost(), missing, error) << '\n';
        }
        for (ReportImage& image : images)
            if (image.Chosen)
                image.Path = AnnotationBurner::markedCopy(
                    image.Path, AnnotationFile::pathFor(ws.appPath(), image.Path), marked.path());
        bodyPart = db.scalar(QStringLiteral("select study_bodypart from Study where study_key = ?"),
                             {study})
                       .toString();
    }
    if (templatePath.isEmpty()) {
        // The template is picked from the print class folder by body part, number of chosen images
        // and the configured default. A negative index means the folder holds no template.
        const QString folder = ws.file(ReportTemplates::classFolder(config.printMClss()));
        const QStringList names = ReportTemplates::list(folder);
        const int chosen = int(ReportImages::chosenPaths(images).size());
        const int index = ReportTemplates::choose(names, bodyPart, chosen, config.defaultModal());
        if (index < 0) {
            err << "文件夹“" << QDir::toNativeSeparators(folder) << "”中没有报告模板(*.fr3)。\n";
            return 1;
        }
        templatePath = folder + names.at(index);
    }
    StudyReport report(db, aliases);
    const bool loaded = study > 0 ? report.load(templatePath, study, texts)
                                  : report.loadWithoutStudy(templatePath, texts);
    // Warnings are printed even when loading failed.
    for (const QString& w : report.engine().warnings())
        err << "警告: " << w << '\n';
    if (!loaded) {
        err << report.error() << '\n';
        return 1;
    }
    // Unreadable chosen images are reported, but the file is still written and the result becomes
    // 3.
    const QStringList damaged = ReportImages::unreadable(ReportImages::chosenPaths(images));
    if (!damaged.isEmpty())
        err << ReportImages::unreadableMessage(damaged) << '\n';
    ReportImages::fill(report.engine(), ReportImages::chosenPaths(images));
    StudyReport::fillBeforePrint(report.engine(), texts);
    QString error;
    // Export writes the format named by the file's extension, for the given page. report and
    // render always write a PDF.
    const bool written =
        byExtension ? ReportFileCommands::save(report.engine().prepared(), pdf, page, &error)
                    : FrPainter::writePdf(report.engine().prepared(), pdf, &error);
    if (!written) {
        err << error << '\n';
        return 1;
    }
    out << QDir::toNativeSeparators(QFileInfo(templatePath).absoluteFilePath()) << " -> " << pdf
        << " (" << report.engine().pageCount() << " 页)\n";
    return damaged.isEmpty() ? 0 : 3; // written, but not what the doctor chose
}

} // namespace

int CliCommands::report(const QString& workspace, const QStringList& args)
{
    // force is a flag without a value.
    const auto o = CliOptions::lenient(args, {QStringLiteral("force")});
    bool ok = false;
    const qint64 study = o.value(QStringLiteral("study")).toLongLong(&ok);
    const QString pdf = o.value(QStringLiteral("pdf"));
    if (!ok || study <= 0 || pdf.isEmpty())
        return usage(2);
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("usws-report"));
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        m_err << "数据库连接失败: " << error << '\n';
        return 1;
    }
    // Checked before any rendering work, so a refused target costs nothing.
    if (!ReportFileCommands::mayWrite(pdf, o.contains(QStringLiteral("force")), &db, config, ws,
                                      m_err))
        return 1;
    FrPainter::installFontSubstitutions();
    try {
        return writeStudyPdf(m_out, m_err, db, ws, config, study,
                             o.value(QStringLiteral("template")), pdf);
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
}

int CliCommands::exportStudy(const QString& workspace, const QStringList& args)
{
    // The target is --out here, not --pdf.
    const auto o = CliOptions::lenient(args, {QStringLiteral("force")});
    bool ok = false;
    const qint64 study = o.value(QStringLiteral("study")).toLongLong(&ok);
    const QString file = o.value(QStringLiteral("out"));
    if (!ok || study <= 0 || file.isEmpty())
        return usage(2);
    const int page = ReportFileCommands::pageOption(o.value(QStringLiteral("page")), m_err);
    // A negative page from pageOption ends the command with 2.
    if (page < 0)
        return 2;
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("usws-export"));
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        m_err << "数据库连接失败: " << error << '\n';
        return 1;
    }
    if (!ReportFileCommands::mayWrite(file, o.contains(QStringLiteral("force")), &db, config, ws,
                                      m_err))
        return 1;
    FrPainter::installFontSubstitutions();
    try {
        return writeStudyPdf(m_out, m_err, db, ws, config, study,
                             o.value(QStringLiteral("template")), file, true, page);
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
}

int CliCommands::render(const QString& workspace, bool hasWorkspace, const QStringList& args)
{
    const auto o = CliOptions::lenient(args, {QStringLiteral("force")});
    const QString templatePath = o.value(QStringLiteral("template"));
    const QString pdf = o.value(QStringLiteral("pdf"));
    if (templatePath.isEmpty() || pdf.isEmpty())
        return usage(2);
    qint64 study = 0;
    if (o.contains(QStringLiteral("study"))) {
        bool ok = false;
        study = o.value(QStringLiteral("study")).toLongLong(&ok);
        // --study needs an explicit --workspace, since only then is the database opened.
        if (!ok || study <= 0 || !hasWorkspace)
            return usage(2);
    }
    FrPainter::installFontSubstitutions();
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("usws-render"));
    // Without --workspace the database stays closed. The resolved workspace still supplies
    // settings and aliases, and mayWrite gets no database.
    if (hasWorkspace) {
        QString error;
        if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
            m_err << "数据库连接失败: " << error << '\n';
            return 1;
        }
    }
    if (!ReportFileCommands::mayWrite(pdf, o.contains(QStringLiteral("force")),
                                      hasWorkspace ? &db : nullptr, config, ws, m_err))
        return 1;
    try {
        return writeStudyPdf(m_out, m_err, db, ws, config, study, templatePath, pdf);
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
}
