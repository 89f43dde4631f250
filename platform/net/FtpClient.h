#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velk {

// One entry of a long folder listing.
struct FtpListEntry {
    std::string name;
    bool isFolder = false;
    uint64_t size = 0;
    std::string line; // the listing line as the server sent it
};

// FTP client with exactly the operations the program uses. Paths are "/"
// separated; a path beginning with "/" is absolute, any other one is relative
// to the folder chosen with ChangeFolder, or to the login folder before that. Explicit TLS is used
// whenever the server offers it; a server whose certificate does not verify is refused rather than
// spoken to in clear. The same operations run over SFTP, where the server's host key must match
// the pinned fingerprint before any login is sent.
class FtpClient {
public:
    enum class Protocol {
        Ftp,  // TLS when the server offers it
        Ftps, // TLS demanded (AUTH TLS): no login ever goes out in clear
        Sftp, // SSH file transfer, host key pinned
    };

    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    std::string host = "None";
    std::string user;
    std::string password;
    int port = 21;
    bool passive = false;
    long connectTimeoutSeconds = 30;
    // Extra certificate authority to trust for TLS (a company's own CA); empty = system ones.
    std::string caFile;
    Protocol protocol = Protocol::Ftp;
    // SFTP: a private key file logs in instead of the password, which then opens the key when
    // it has a passphrase.
    std::string privateKeyFile;
    // SFTP: the server's host key as `ssh-keygen -lf` prints it ("SHA256:..."; the whole line
    // is accepted too). Empty: no server is trusted, and the key it shows is only reported.
    std::string hostKeyFingerprint;

    // Called after every block of a transfer (and while waiting), so the
    // window can process its messages. Calls that reach this client from
    // there fail (Disconnect does nothing): one transfer at a time.
    std::function<void(uint64_t done, uint64_t total)> onProgress;

    // Connects and logs in; false with lastError() on failure.
    bool Connect();
    bool Connected() const { return connected_; }
    void Disconnect();

    // Uploads a local file under the remote name, replacing what is there.
    bool Put(const std::string& localPath, const std::string& remotePath);
    // Uploads under a temporary name beside the target and renames it only
    // when the whole file arrived, so an interrupted transfer never destroys
    // the copy already on the server; a failed upload's temporary is deleted.
    // Where the account may not rename, the file is uploaded again under its
    // final name once the temporary is complete (up to kInPlaceAttempts times
    // when that upload fails), and *uploadedInPlace says so.
    bool PutReplacingSafely(const std::string& localPath, const std::string& remotePath,
                            bool* uploadedInPlace = nullptr);
    static constexpr int kInPlaceAttempts = 3;
    // After a PutReplacingSafely that failed under the final name: the remote name of the
    // complete copy left beside it (the final name holds no complete copy); empty otherwise.
    const std::string& completeCopyLeft() const { return completeCopyLeft_; }
    // Downloads through localPath + ".part", which takes the final name only when
    // the transfer completed with the size the server reports; otherwise it is deleted.
    // With maxBytes a file announced larger is not transferred, and a transfer that brings
    // more is cut there (sizeExceeded() then says so).
    bool Get(const std::string& remotePath, const std::string& localPath,
             std::optional<uint64_t> maxBytes = std::nullopt);
    // Whether the last Get was refused or cut for bringing more than its maxBytes.
    bool sizeExceeded() const { return sizeExceeded_; }
    bool Rename(const std::string& from, const std::string& to);
    bool Delete(const std::string& remotePath);
    std::optional<uint64_t> Size(const std::string& remotePath);
    // Long listing of a folder ("" = the current folder); with a mask ("*.vlu")
    // only the entries whose names match it, without regard to case.
    std::optional<std::vector<FtpListEntry>> List(const std::string& folder,
                                                  const std::string& mask = {});
    // Makes folder the base of later relative paths; false when the server has no such folder.
    bool ChangeFolder(const std::string& folder);
    // The current folder, absolute; empty until ChangeFolder succeeded.
    const std::string& currentFolder() const { return folder_; }

    const std::string& lastError() const { return lastError_; }
    // SFTP: whether the last connection was refused because the server's host key is not the
    // pinned one (or none is pinned), and the fingerprint the server showed ("SHA256:...").
    bool hostKeyRefused() const { return hostKeyRefused_; }
    // FTP: why the last connection was refused for its TLS, if it was.
    enum class TlsRefusal {
        None,
        NotOffered,  // TLS demanded, the server offers none: the login was not sent
        Certificate, // the server's certificate is not trusted
    };
    TlsRefusal tlsRefusal() const { return tlsRefusal_; }
    const std::string& shownHostKey() const { return shownHostKey_; }

    // "SHA256:<base64>" from a fingerprint or a line of `ssh-keygen -lf`; empty when it holds
    // none.
    static std::string normalizeFingerprint(const std::string& text);

private:
    struct Handle;
    std::string url(const std::string& path) const;
    // The path as the server must see it: relative ones put under the current folder.
    std::string resolve(const std::string& path) const;
    bool perform(const std::string& what);
    void prepare(const std::string& path);
    bool commands(const std::vector<std::string>& cmds, const std::string& what);
    // True (with lastError) while a transfer of this client is under way.
    bool refusedWhileBusy(const std::string& what);
    bool sftp() const { return protocol == Protocol::Sftp; }
    // A command of the protocol in use: "RNFR a"/"RNTO b" or SFTP's "rename \"a\" \"b\"".
    std::vector<std::string> renameCommands(const std::string& from, const std::string& to) const;
    static int checkHostKey(void* self, int type, const char* key, size_t length);

    std::unique_ptr<Handle> h_;
    bool connected_ = false;
    bool busy_ = false;
    std::string lastError_;
    bool hostKeyRefused_ = false;
    bool hostKeyChecked_ = false;
    std::string shownHostKey_;
    std::string completeCopyLeft_;
    bool sizeExceeded_ = false;
    TlsRefusal tlsRefusal_ = TlsRefusal::None;
    std::string entryFolder_; // where the login left us, as the server names it
    std::string folder_;
};

// Parses one line of a Unix or DOS style long listing; nullopt for lines that
// name nothing (totals, "." and "..").
std::optional<FtpListEntry> parseFtpListLine(const std::string& line);

} // namespace velk
