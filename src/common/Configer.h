/*
 * Wraps one IniFile and gives each setting its own typed getter and setter, so the section, the
 * key and the reader's default are named in one accessor. Every getter goes through str, num or
 * flag, which turn the section and key views into QStrings for the IniFile read calls. Every
 * setter goes through put, putNum or putFlag, and kept records the result. A refused write neither
 * throws nor stops later writes: the first reason is held until takeWriteError hands it over and
 * clears it, so a caller can save several keys and then ask once.
 */
#pragma once

#include "common/IniFile.h"

#include <QString>

#include <utility>

// Every key of Configer.ini with its type and its reader's default, in one place.
// Where readers of the same key use different defaults, the accessor takes the default
// as an argument whose default value is the one used at start-up.
class Configer
{
public:
    // The path is moved into the IniFile, which this object owns by value.
    explicit Configer(QString path) : m_ini(std::move(path)) {}

    // Reads and writes made directly on the returned file bypass kept, so a write refused through
    // it never appears in takeWriteError.
    IniFile& file() { return m_ini; }
    const IniFile& file() const { return m_ini; }
    // Why the first write refused since the last call was refused (the file's reason, in
    // Chinese); empty when every write was kept. A window that saves says so, never "saved".
    QString takeWriteError() { return std::exchange(m_writeError, QString()); }
    const QString& path() const { return m_ini.path(); }

    // [DBPARAM]
    QString dbType() const
    {
        // The value is upper-cased on reading, so "sqlite" or "Sqlite" in the file compares equal
        // to "SQLITE". setDbType writes its argument unchanged, so the file keeps the case it was
        // given.
        return str(u"DBPARAM", u"DBTYPE", QStringLiteral("SQLITE")).toUpper();
    }
    QString dbServer() const { return str(u"DBPARAM", u"DBSERVER"); }
    QString dbDatabase() const { return str(u"DBPARAM", u"DATABASE"); }
    QString dbUser() const { return str(u"DBPARAM", u"DBUSER"); }
    QString dbPassword() const { return str(u"DBPARAM", u"DBPASSWORD"); }
    void setDbType(const QString& v) { put(u"DBPARAM", u"DBTYPE", v); }
    void setDbServer(const QString& v) { put(u"DBPARAM", u"DBSERVER", v); }
    void setDbDatabase(const QString& v) { put(u"DBPARAM", u"DATABASE", v); }
    void setDbUser(const QString& v) { put(u"DBPARAM", u"DBUSER", v); }
    // Only the password is trimmed before it is stored, so blanks typed around it never reach the
    // file; the other setters store their text as given.
    void setDbPassword(const QString& v) { put(u"DBPARAM", u"DBPASSWORD", v.trimmed()); }

    // [Setup]
    bool isSingle() const { return flag(u"Setup", u"IsSingle", true); }
    // The default is a label text, not an empty string, so a missing key still yields a non-empty
    // name.
    QString imeName() const { return str(u"Setup", u"ImeName", QStringLiteral("不设置")); }
    bool useAudio() const { return flag(u"Setup", u"useaudio", false); }
    bool useComOrUsb() const { return flag(u"Setup", u"usecomorusb", false); }
    // With the default 0 and an empty portdevice, the port named is COM1 (0 + 1).
    int portNum() const { return num(u"Setup", u"portnum", 0); }
    // A device path for the trigger port (USB adapters); empty: COM(portnum + 1).
    QString portDevice() const { return str(u"Setup", u"portdevice"); }
    bool useCompress() const { return flag(u"Setup", u"usecompress", true); }
    bool useVfwMode() const { return flag(u"Setup", u"usevfwmode", false); }
    bool showLastPat() const { return flag(u"Setup", u"showLastPat", true); }
    bool useMousePreview() const { return flag(u"Setup", u"UseMousePreview", false); }
    bool showSearch() const { return flag(u"Setup", u"showsearch", false); }
    int recordLength() const { return num(u"Setup", u"RecordLength", 60); }
    // How doctor passwords are stored: auto, hash, plain or widen (see PasswordStorage).
    QString passwordStorage() const
    {
        return str(u"Setup", u"PasswordStorage", QStringLiteral("auto"));
    }
    void setIsSingle(bool v) { putFlag(u"Setup", u"IsSingle", v); }
    void setImeName(const QString& v) { put(u"Setup", u"ImeName", v); }
    void setUseAudio(bool v) { putFlag(u"Setup", u"useaudio", v); }
    void setUseComOrUsb(bool v) { putFlag(u"Setup", u"usecomorusb", v); }
    void setPortNum(int v) { putNum(u"Setup", u"portnum", v); }
    void setPortDevice(const QString& v) { put(u"Setup", u"portdevice", v); }
    void setUseCompress(bool v) { putFlag(u"Setup", u"usecompress", v); }
    void setUseVfwMode(bool v) { putFlag(u"Setup", u"usevfwmode", v); }
    void setShowLastPat(bool v) { putFlag(u"Setup", u"showLastPat", v); }
    void setUseMousePreview(bool v) { putFlag(u"Setup", u"UseMousePreview", v); }
    void setShowSearch(bool v) { putFlag(u"Setup", u"showsearch", v); }
    void setRecordLength(int v) { putNum(u"Setup", u"RecordLength", v); }
    void setPasswordStorage(const QString& v) { put(u"Setup", u"PasswordStorage", v); }
    // 0: every doctor may open 系统设置 even where the department has a 管理员.
    bool adminOnlySetup() const { return flag(u"Setup", u"AdminOnlySetup", true); }
    void setAdminOnlySetup(bool v) { putFlag(u"Setup", u"AdminOnlySetup", v); }

    // [USERLOGIN], [UserInfo]
    QString examDevice() const { return str(u"USERLOGIN", u"sExamDevice"); }
    void setExamDevice(const QString& v) { put(u"USERLOGIN", u"sExamDevice", v); }
    QString lastUser() const { return str(u"UserInfo", u"User"); }
    void setLastUser(const QString& v) { put(u"UserInfo", u"User", v); }

    // [ReportStyle]
    QString hospitalName() const
    {
        return str(u"ReportStyle", u"HospitalName", QStringLiteral("医院名称"));
    }
    QString reportTitle() const
    {
        return str(u"ReportStyle", u"ReportTitle", QStringLiteral("超声报告单"));
    }
    void setHospitalName(const QString& v) { put(u"ReportStyle", u"HospitalName", v); }
    void setReportTitle(const QString& v) { put(u"ReportStyle", u"ReportTitle", v); }

    // [print]
    int printMClss() const { return num(u"print", u"printMClss", 0); }
    int defaultModal() const { return num(u"print", u"defaultmodal", 0); }
    int defaultZoom() const { return num(u"print", u"defaultzoom", 0); }
    void setPrintMClss(int v) { putNum(u"print", u"printMClss", v); }
    void setDefaultModal(int v) { putNum(u"print", u"defaultmodal", v); }
    void setDefaultZoom(int v) { putNum(u"print", u"defaultzoom", v); }
    // The zoom last chosen in the print window; until one is chosen, page width.
    int printWindowZoom() const { return num(u"print", u"lastzoom", 5); }
    // The last choice is written under lastzoom, apart from defaultzoom, so the configured default
    // zoom is left untouched.
    void setPrintWindowZoom(int v) { putNum(u"print", u"lastzoom", v); }

    // [Column.<field>] of the patient list
    bool columnVisible(const QString& field) const
    {
        // Each patient-list column has a section of its own, built by column. A column that was
        // never configured reads as hidden, with width and position 0.
        return flag(column(field), u"bVisible", false);
    }
    int columnWidth(const QString& field) const { return num(column(field), u"iWidth", 0); }
    int columnIndex(const QString& field) const { return num(column(field), u"iIndex", 0); }
    void setColumnVisible(const QString& field, bool v) { putFlag(column(field), u"bvisible", v); }
    void setColumnWidth(const QString& field, int v) { putNum(column(field), u"iWidth", v); }
    void setColumnIndex(const QString& field, int v) { putNum(column(field), u"iIndex", v); }

    // [CallHost]: the port and room are kept as text; the registration settings dialog
    // converts them itself.
    QString callServer() const { return str(u"CallHost", u"CallServer"); }
    QString callPort() const { return str(u"CallHost", u"nPort"); }
    QString roomNumber() const { return str(u"CallHost", u"nRoomNum"); }
    QString callHostName() const { return str(u"CallHost", u"sHostName"); }
    void setCallPort(const QString& v) { put(u"CallHost", u"nPort", v); }
    void setRoomNumber(const QString& v) { put(u"CallHost", u"nRoomNum", v); }

    // [HisConnection], [ScanDevice]: shown only, edited by hand.
    QString hisConnection(int n) const
    {
        // The number is appended as decimal text, so n = 2 reads sHisConn2. Any n is accepted, and
        // an absent key reads as an empty string.
        return str(u"HisConnection", QStringLiteral("sHisConn%1").arg(n));
    }
    QString hisTable(int n) const
    {
        return str(u"HisConnection", QStringLiteral("sHisTable%1").arg(n));
    }
    QString scanDeviceName() const { return str(u"ScanDevice", u"DeviceName"); }

    // [FtpInfo]: the image server of the network configuration.
    QString ftpHost() const { return str(u"FtpInfo", u"Host", QStringLiteral("192.168.0.10")); }
    QString ftpUser() const { return str(u"FtpInfo", u"User", QStringLiteral("uimg")); }
    QString ftpPassword() const { return str(u"FtpInfo", u"Passwd", QStringLiteral("tuvo")); }
    // This workstation's picture folder, until it is written to the department's volume table.
    QString imageFolder() const { return str(u"Setup", u"ImageFolder"); }
    // The folder is stored under [Setup], not [FtpInfo], and imageFolder reads that same section
    // back.
    void setImageFolder(const QString& v) { put(u"Setup", u"ImageFolder", v); }
    // The folder the last report export went to; the next one proposes it.
    QString lastExportFolder() const { return str(u"Export", u"LastFolder"); }
    void setLastExportFolder(const QString& v) { put(u"Export", u"LastFolder", v); }
    // The most the cache of other rooms' pictures may hold, in MB.
    int pictureCacheMB() const { return num(u"FtpInfo", u"CacheMB", 2048); }

    // [GrabSetup]
    QString videoDevice() const { return str(u"GrabSetup", u"VideoDevice"); }
    QString videoSource() const { return str(u"GrabSetup", u"VideoSource"); }
    // Shares the VideoSource key with videoSource: one key read either as text or as a number.
    // setVideoSource and setVideoSourceIndex therefore overwrite each other's value.
    int videoSourceIndex() const { return num(u"GrabSetup", u"VideoSource", 0); }
    QString audioDevice() const { return str(u"GrabSetup", u"AudioDevice"); }
    QString audioSource() const { return str(u"GrabSetup", u"AudioSource"); }
    // The default argument is the fallback used at start-up; callers that need another fallback
    // pass their own.
    QString compressor(const QString& def = QStringLiteral("DV Video Encoder")) const
    {
        return str(u"GrabSetup", u"Compressor", def);
    }
    QString standard() const { return str(u"GrabSetup", u"Standard", QStringLiteral("PAL")); }
    // Shares the Standard key with standard, read as a number, so the text and index setters
    // overwrite each other.
    int standardIndex() const { return num(u"GrabSetup", u"Standard", 0); }
    QString captureVideoSize(const QString& def = QStringLiteral("720 x 576")) const
    {
        return str(u"GrabSetup", u"CaptureVideoSize", def);
    }
    QString previewVideoSize(const QString& def = QStringLiteral("720 x 576")) const
    {
        return str(u"GrabSetup", u"PreviewVideoSize", def);
    }
    QString captureColor() const
    {
        return str(u"GrabSetup", u"CaptureColor", QStringLiteral("YUY2"));
    }
    QString previewColor() const
    {
        return str(u"GrabSetup", u"PreviewColor", QStringLiteral("YUY2"));
    }
    int videoDeviceIndex() const { return num(u"GrabSetup", u"VideoDeviceIndex", 0); }
    // VideoSize is a key of its own, separate from CaptureVideoSize and PreviewVideoSize, which
    // hold a size as text.
    int videoSizeIndex() const { return num(u"GrabSetup", u"VideoSize", 0); }
    bool showTestSource() const { return flag(u"GrabSetup", u"ShowTestSource", false); }
    void setVideoDevice(const QString& v) { put(u"GrabSetup", u"VideoDevice", v); }
    void setVideoSource(const QString& v) { put(u"GrabSetup", u"VideoSource", v); }
    void setVideoSourceIndex(int v) { putNum(u"GrabSetup", u"VideoSource", v); }
    void setAudioDevice(const QString& v) { put(u"GrabSetup", u"AudioDevice", v); }
    void setAudioSource(const QString& v) { put(u"GrabSetup", u"AudioSource", v); }
    void setCompressor(const QString& v) { put(u"GrabSetup", u"Compressor", v); }
    void setStandard(const QString& v) { put(u"GrabSetup", u"Standard", v); }
    void setStandardIndex(int v) { putNum(u"GrabSetup", u"Standard", v); }
    void setCaptureVideoSize(const QString& v) { put(u"GrabSetup", u"CaptureVideoSize", v); }
    void setPreviewVideoSize(const QString& v) { put(u"GrabSetup", u"PreviewVideoSize", v); }
    void setCaptureColor(const QString& v) { put(u"GrabSetup", u"CaptureColor", v); }
    void setPreviewColor(const QString& v) { put(u"GrabSetup", u"PreviewColor", v); }
    void setVideoDeviceIndex(int v) { putNum(u"GrabSetup", u"VideoDeviceIndex", v); }
    void setVideoSizeIndex(int v) { putNum(u"GrabSetup", u"VideoSize", v); }
    void setShowTestSource(bool v) { putFlag(u"GrabSetup", u"ShowTestSource", v); }

    // [ProcAmp]: the default is the device's own (graph mode) or 0 (grabber mode).
    int procAmp(const QString& key, int deviceDefault) const
    {
        // The key comes from the caller, so each property name passed becomes its own key in
        // [ProcAmp]. The caller's deviceDefault is the fallback handed to the read.
        return num(u"ProcAmp", key, deviceDefault);
    }
    void setProcAmp(const QString& key, int v) { putNum(u"ProcAmp", key, v); }

    // [Crop]: the width and height default to 0 when capturing, 384 × 288 in the dialog.
    bool enableCrop() const { return flag(u"Crop", u"EnableCrop", false); }
    int cropTop() const { return num(u"Crop", u"CropTop", 0); }
    int cropLeft() const { return num(u"Crop", u"CropLeft", 0); }
    int cropWidth(int def = 0) const { return num(u"Crop", u"CropWidth", def); }
    int cropHeight(int def = 0) const { return num(u"Crop", u"CropHeight", def); }
    void setEnableCrop(bool v) { putFlag(u"Crop", u"EnableCrop", v); }
    void setCropTop(int v) { putNum(u"Crop", u"CropTop", v); }
    void setCropLeft(int v) { putNum(u"Crop", u"CropLeft", v); }
    void setCropWidth(int v) { putNum(u"Crop", u"CropWidth", v); }
    void setCropHeight(int v) { putNum(u"Crop", u"CropHeight", v); }

    // [Special]: colour filter over the live picture, colour as 0x00BBGGRR.
    bool specialEnable() const { return flag(u"Special", u"Enable", false); }
    int specialColor() const { return num(u"Special", u"Color", 0x8000); }
    void setSpecialEnable(bool v) { putFlag(u"Special", u"Enable", v); }
    void setSpecialColor(int v) { putNum(u"Special", u"Color", v); }

private:
    // Builds the per-column section name: field "Name" gives "Column.Name", and an empty field
    // gives the bare "Column." section.
    static QString column(const QString& field) { return QStringLiteral("Column.") + field; }

    // def defaults to an empty QString, so string keys without a stated default fall back to
    // empty. The section and key views are copied into QStrings on each call.
    QString str(QStringView s, QStringView k, const QString& def = {}) const
    {
        return m_ini.readString(s.toString(), k.toString(), def);
    }
    // Unlike str, num and flag give def no default value, so every numeric and boolean accessor
    // states its own fallback.
    int num(QStringView s, QStringView k, int def) const
    {
        return m_ini.readInteger(s.toString(), k.toString(), def);
    }
    bool flag(QStringView s, QStringView k, bool def) const
    {
        return m_ini.readBool(s.toString(), k.toString(), def);
    }
    // Each setter reports its result only through kept and returns nothing itself.
    void put(QStringView s, QStringView k, const QString& v)
    {
        kept(m_ini.writeString(s.toString(), k.toString(), v));
    }
    void putNum(QStringView s, QStringView k, int v)
    {
        kept(m_ini.writeInteger(s.toString(), k.toString(), v));
    }
    void putFlag(QStringView s, QStringView k, bool v)
    {
        kept(m_ini.writeBool(s.toString(), k.toString(), v));
    }
    // Only the first refusal is kept: while m_writeError holds a reason, later failures leave it
    // alone. The reason is read from m_ini right after the failing write. For example, if
    // setDbUser is refused and setDbPassword is refused after it, takeWriteError returns the first
    // reason once and then empty.
    void kept(bool written)
    {
        if (!written && m_writeError.isEmpty())
            m_writeError = m_ini.error();
    }

    // Nothing is cached in this class: every accessor reads the file object on each call.
    IniFile m_ini;
    // Empty while every write since the last takeWriteError has been kept.
    QString m_writeError;
};
