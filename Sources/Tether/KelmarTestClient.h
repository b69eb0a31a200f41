#pragma once

#include "Tether/IKelmarClient.h"

#include <map>
#include <string>

// An emulated watch for system tests: the watch's files live in a folder, one file per
// watch file named by its id text, beside "devinfo" (the device description as JSON),
// "volumeStatus" and the reboot files. Most commands print a line to standard output.
// Only regular files are served: a symbolic link is never followed, a FIFO or device never
// opened for use, a file larger than a watch holds never read; each refusal is logged. No
// open waits, so a broken folder cannot hold up the opening of other watches.
// A REST request is answered from the folder's "rest" sub-folder: each prod takes its first
// file by name as the response file; with none left, no answer comes and the prod times out.
class KelmarTestClient : public IKelmarClient
{
public:
    // The client on folder + "/" + muid, or null when the folder is empty or the MUID is not a
    // plain name (ASCII letters, digits, '_' and '-'), so that it cannot steer the path.
    static KelmarTestClient* create(const std::string& folder, const std::wstring& muid);
    // Watches whose MUID starts with "SYSTEST" are served by this emulation.
    static bool isEmulatedMuid(const std::wstring& muid);

    KelmarTestClient(const std::string& muid, const std::string& folderPath);
    ~KelmarTestClient() override;

    int GetMaxReadLength() override;
    int GetMaxWriteLength() override;
    HidDevice* GetHidDevice() override;
    int TryCmdSupported(int opcode) override;
    int Command15() override;
    int DirList(unsigned int a, unsigned int b, std::vector<DirEntry>& entries) override;
    int FileCreate(unsigned int id, unsigned int size) override;
    int FileAppend(unsigned int id, const char* data, unsigned int length) override;
    int FileClose(unsigned int id) override;
    int FileStat(unsigned int id, DirEntry& stat) override;
    int FileCrc(unsigned int id, CrcReply& reply) override;
    int FileOpenForRead(unsigned int id) override;
    int FileRead(unsigned int id, char* buffer, unsigned int length, unsigned int* received) override;
    int FileDelete(unsigned int id) override;
    int FormatFilesystem() override;
    int Reboot() override;
    int GetTime(unsigned int words[5]) override;
    int SetTime(const unsigned int words[5]) override;
    int FileMount() override;
    int UpdateEphemeris(char* text) override;
    int GetPayloadStatus(unsigned int status[3]) override;
    int GetHwRevision(unsigned int& revision) override;
    int GetProductId(unsigned int& id) override;
    int GetSwVersion(char* text) override;
    int GetFileVolumeStatus(unsigned int& internal, unsigned int& external) override;
    int GetRecoverMode(unsigned int& mode) override;
    int ShowVoltageVbat(BatteryReport& report) override;
    int ShowBluetoothVersion(unsigned int& version) override;
    int RunTest(const char* text) override;
    int SendUiProd(const unsigned char prod[UiProd::LENGTH]) override;
    int WaitForNotification(Notification& notification, int timeoutMs) override;
    int WaitForNotificationNoTimeout(Notification& notification) override;

private:
    // Descriptors of the open file, -1 while closed.
    struct FileHandle
    {
        int mIn = -1;
        int mOut = -1;
    };

    std::string pathOf(const std::string& name) const;
    std::string filePath(unsigned int id) const;
    FileHandle* findHandle(unsigned int id);
    void readDeviceInfo();
    void closeHandles();
    bool takeRestAnswer();

    std::string mMuid;
    std::string mFolderPath;
    int mHwRevision = 0;
    std::string mSwVersion = "0.0.0";
    unsigned int mProductId = 0;
    // A watch without a readable devinfo is in recovery mode.
    int mRecoveryMode = 1;
    int mBluetoothVersion = 0;
    unsigned int mTime[5] = {};
    std::map<unsigned int, FileHandle> mHandles;
    int mPayloadState = 2;
    int mPollCount = 0;
    // The state byte of the notification the next wait delivers; 0 while none is due.
    unsigned char mPendingProdState = 0;
};
