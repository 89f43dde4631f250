/*
 * Drives FTP, FTPS and SFTP transfers through one reused libcurl easy handle kept in a Handle made
 * on first use. Each transfer calls prepare to reset the handle and set the URL, login, TLS or
 * host-key checks and progress reporting; perform then runs it and turns curl's result, a refused
 * host key or TLS and the server's last 4xx/5xx reply into lastError. busy_ is set during each
 * transfer, so a call made from the progress callback is refused instead of reusing the handle.
 * Get and PutReplacingSafely write to a ".part" name first and give the final name only once sizes
 * agree.
 */
#include "FtpClient.h"

#include "CurlGlobal.h"

#include <cstdio>
#include <curl/curl.h>
#include <filesystem>
#include <fnmatch.h>
#include <sodium.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace {

// Collects a listing into a string; returning the full count tells curl every byte was taken.
size_t appendToString(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A line break in a name would let it smuggle in further FTP commands.
bool safeName(const std::string& path) {
    return path.find_first_of("\r\n") == std::string::npos;
}

// A path as one argument of an SFTP command: quoted, with quotes and backslashes escaped.
std::string sftpArgument(const std::string& path) {
    // E.g. my "x".txt becomes "my \"x\".txt", outer quotes included.
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

// Owns the easy handle and the raw command list that prepare frees and rebuilds; error is curl's
// buffer for its last detailed message.
struct FtpClient::Handle {
    CURL* easy = nullptr;
    curl_slist* quote = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    std::string refusal; // the server's last 4xx/5xx reply

    Handle() {
        ensureCurlGlobalInit();
        // libsodium supplies the SHA-256 and base64 used for host key fingerprints.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium cannot start");
        easy = curl_easy_init();
    }
    ~Handle() {
        curl_slist_free_all(quote);
        if (easy)
            curl_easy_cleanup(easy);
    }
};

FtpClient::FtpClient() = default;
FtpClient::~FtpClient() = default;

// A leading "/" or no current folder leaves the path as it is; otherwise it joins the folder, e.g.
// folder "in" and "a.txt" give "in/a.txt".
std::string FtpClient::resolve(const std::string& path) const {
    if (folder_.empty() || (!path.empty() && path[0] == '/'))
        return path;
    return folder_ + (folder_.back() == '/' ? "" : "/") + path;
}

std::string FtpClient::url(const std::string& relativePath) const {
    std::string path = relativePath.empty() ? relativePath : resolve(relativePath);
    std::string out = (sftp() ? "sftp://" : "ftp://") + host + ":" + std::to_string(port) + "/";
    if (sftp()) {
        // SFTP paths in a URL are absolute; "~/" starts at the login (home) folder.
        if (!path.empty() && path[0] == '/')
            path.erase(0, 1);
        else
            out += "~/";
    } else if (!path.empty() && path[0] == '/') {
        // "%2F" starts an absolute path; a plain first "/" would only separate the host.
        out += "%2F";
        path.erase(0, 1);
    }
    // Each segment is escaped so spaces, '#' or '%' in names stay names.
    size_t start = 0;
    // Splits on "/" so separators stay literal while each piece is escaped; a trailing "/" leaves
    // an empty last segment, so the URL keeps it and names a folder.
    while (start <= path.size() && !path.empty()) {
        size_t slash = path.find('/', start);
        std::string segment =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        char* escaped =
            curl_easy_escape(h_->easy, segment.c_str(), static_cast<int>(segment.size()));
        out += escaped ? escaped : "";
        curl_free(escaped);
        if (slash == std::string::npos)
            break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

void FtpClient::prepare(const std::string& path) {
    // Made lazily, so a client that never transfers never starts curl or libsodium; after
    // Disconnect the next call builds a fresh one.
    if (!h_)
        h_ = std::make_unique<Handle>();
    CURL* e = h_->easy;
    // Reset keeps the open control connection for the next operation.
    curl_easy_reset(e);
    // The previous command list is freed here since the reset handle no longer refers to it.
    curl_slist_free_all(h_->quote);
    h_->quote = nullptr;
    h_->error[0] = 0;
    // Set again after every reset, which also clears the kept refusal from the last operation.
    keepServerRefusal(e, &h_->refusal);
    curl_easy_setopt(e, CURLOPT_URL, url(path).c_str());
    curl_easy_setopt(e, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, h_->error);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (sftp()) {
        // The host key is checked before any login goes out; no known_hosts file is consulted.
        curl_easy_setopt(e, CURLOPT_SSH_HOSTKEYFUNCTION, &FtpClient::checkHostKey);
        curl_easy_setopt(e, CURLOPT_SSH_HOSTKEYDATA, this);
        if (!privateKeyFile.empty()) {
            curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
            curl_easy_setopt(e, CURLOPT_SSH_PRIVATE_KEYFILE, privateKeyFile.c_str());
            // With a key file the password becomes the key's passphrase and is not sent as a login
            // password.
            curl_easy_setopt(e, CURLOPT_KEYPASSWD, password.c_str());
            curl_easy_setopt(e, CURLOPT_PASSWORD, "");
        } else {
            curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES,
                             static_cast<long>(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
        }
    } else {
        // Plain ftp tries TLS and goes on in clear if the server has none; Ftps requires it and
        // fails with CURLE_USE_SSL_FAILED, which perform reports as a TLS refusal.
        curl_easy_setopt(
            e, CURLOPT_USE_SSL,
            static_cast<long>(protocol == Protocol::Ftps ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        if (!caFile.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
        // "-" makes active mode use the local address of the control connection.
        if (!passive)
            curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
        // Never change folder: every path, also in raw commands, stays relative to the login
        // folder.
        curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    }
    // The default sink discards any body; Get and List set their own afterwards.
    curl_easy_setopt(
        e, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    // Progress must be switched on for the xferinfo callback to be called at all.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(
        e, CURLOPT_XFERINFOFUNCTION,
        +[](void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
            curl_off_t ulNow) -> int {
            auto* client = static_cast<FtpClient*>(self);
            if (client->onProgress) {
                // Any upload figure means an upload, so that pair is passed; otherwise the
                // download pair, e.g. (512, 2048) partway through a 2048-byte download.
                bool up = ulTotal > 0 || ulNow > 0;
                client->onProgress(static_cast<uint64_t>(up ? ulNow : dlNow),
                                   static_cast<uint64_t>(up ? ulTotal : dlTotal));
            }
            return 0;
        });
}

// The error is set only when refusing, so an idle check leaves lastError_ as it was.
bool FtpClient::refusedWhileBusy(const std::string& what) {
    if (busy_)
        lastError_ = what + ": another transfer is under way";
    return busy_;
}

// Takes the first "SHA256:" token up to whitespace, e.g. "256 SHA256:xyz= host (ED25519)" gives
// "SHA256:xyz"; text without one gives empty.
std::string FtpClient::normalizeFingerprint(const std::string& text) {
    size_t at = text.find("SHA256:");
    if (at == std::string::npos)
        return {};
    size_t end = text.find_first_of(" \t\r\n", at);
    std::string out = text.substr(at, end == std::string::npos ? end : end - at);
    // Padding is not part of what ssh-keygen prints.
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    // Seven is the prefix length, so a bare "SHA256:" counts as no fingerprint.
    return out.size() > 7 ? out : std::string();
}

// Called by curl with the server's key before login; the computed fingerprint is kept for the
// error message whether it matches or not.
int FtpClient::checkHostKey(void* self, int, const char* key, size_t length) {
    auto* client = static_cast<FtpClient*>(self);
    // The fingerprint of OpenSSH: SHA-256 of the key's wire form, base64 without padding.
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(key), length);
    std::string b64(
        sodium_base64_encoded_len(sizeof digest, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
    sodium_bin2base64(b64.data(), b64.size(), digest, sizeof digest,
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    // c_str stops at the first zero byte, dropping the terminator room the encoded length
    // includes.
    client->shownHostKey_ = "SHA256:" + std::string(b64.c_str());
    client->hostKeyChecked_ = true;
    // With no pinned fingerprint every key is refused, so a first connection fails and reports the
    // key for confirmation.
    std::string pinned = normalizeFingerprint(client->hostKeyFingerprint);
    // A fingerprint is public: a plain comparison will do.
    if (!pinned.empty() && pinned == client->shownHostKey_)
        return CURLKHMATCH_OK;
    client->hostKeyRefused_ = true;
    return CURLKHMATCH_MISMATCH;
}

// The flags are cleared first so they describe only this run.
bool FtpClient::perform(const std::string& what) {
    busy_ = true;
    hostKeyRefused_ = false;
    tlsRefusal_ = TlsRefusal::None;
    hostKeyChecked_ = false;
    CURLcode rc = curl_easy_perform(h_->easy);
    busy_ = false;
    long newConnections = 0;
    // A reused connection counts zero new connects and had its key checked when opened; only a
    // fresh SFTP connection must have passed checkHostKey.
    curl_easy_getinfo(h_->easy, CURLINFO_NUM_CONNECTS, &newConnections);
    if (rc == CURLE_OK && sftp() && newConnections > 0 && !hostKeyChecked_) {
        // Never trust a server whose key nobody looked at.
        lastError_ = what + ": the server's host key was not checked";
        return false;
    }
    if (rc == CURLE_OK) {
        lastError_.clear();
        return true;
    }
    if (hostKeyRefused_) {
        std::string pinned = normalizeFingerprint(hostKeyFingerprint);
        lastError_ = what + ": " +
                     (pinned.empty()
                          ? "the host key of " + host + " is not confirmed (" + shownHostKey_ + ")"
                          : "the host key of " + host + " has changed (" + shownHostKey_ +
                                " instead of " + pinned + ")");
        return false;
    }
    // curl's detailed buffer is preferred over the generic text for the code.
    const std::string reason = h_->error[0] ? h_->error : curl_easy_strerror(rc);
    if (rc == CURLE_USE_SSL_FAILED) {
        tlsRefusal_ = TlsRefusal::NotOffered;
        lastError_ =
            what + ": " + host + " offers no TLS, so the login is not sent (" + reason + ")";
    } else if (rc == CURLE_PEER_FAILED_VERIFICATION) {
        tlsRefusal_ = TlsRefusal::Certificate;
        lastError_ = what + ": the certificate of " + host + " is not trusted (" + reason + ")";
    } else {
        lastError_ = what + ": " + reason;
    }
    // The server's own words are appended, e.g. "... (server: 550 No such file)".
    if (!h_->refusal.empty())
        lastError_ += " (server: " + h_->refusal + ")";
    return false;
}

bool FtpClient::Connect() {
    if (refusedWhileBusy("connect"))
        return false;
    folder_.clear();
    entryFolder_.clear();
    // An empty path and no body: only the login, leaving the connection open for the calls that
    // follow.
    prepare("");
    curl_easy_setopt(h_->easy, CURLOPT_NOBODY, 1L);
    connected_ = perform("connect");
    const char* entry = nullptr;
    // The login folder curl reports becomes the base for relative ChangeFolder targets.
    if (connected_ && curl_easy_getinfo(h_->easy, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK &&
        entry)
        entryFolder_ = entry;
    return connected_;
}

// Relative targets build on the current folder or else the login folder, e.g. login "/home/u" and
// "in" give "/home/u/in"; with neither known, "in" becomes "/in".
bool FtpClient::ChangeFolder(const std::string& folder) {
    std::string target = folder;
    if (target.empty() || target[0] != '/') {
        std::string base = folder_.empty() ? entryFolder_ : folder_;
        if (base.empty() || base[0] != '/')
            base = "/" + base;
        target = base + (base.back() == '/' ? "" : "/") + target;
    }
    // Asked of the server, so a missing folder fails here and not at the next transfer.
    if (sftp() ? !List(target) : !commands({"CWD " + target}, "change folder " + folder))
        return false;
    folder_ = target;
    return true;
}

void FtpClient::Disconnect() {
    // The handle is in use by the transfer that let this call in.
    if (busy_)
        return;
    // Cleaning up the handle says QUIT on the open connection.
    h_.reset();
    connected_ = false;
    folder_.clear();
}

bool FtpClient::Put(const std::string& localPath, const std::string& remotePath) {
    if (refusedWhileBusy("upload " + remotePath))
        return false;
    if (!safeName(remotePath)) {
        lastError_ = "invalid remote name";
        return false;
    }
    // Binary mode so the bytes go up unchanged; the size from fstat is announced as the upload's
    // length.
    FILE* in = std::fopen(localPath.c_str(), "rb");
    if (!in) {
        lastError_ = "cannot open " + localPath;
        return false;
    }
    struct stat st {};
    fstat(fileno(in), &st);
    prepare(remotePath);
    curl_easy_setopt(h_->easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h_->easy, CURLOPT_READDATA, in);
    curl_easy_setopt(h_->easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    bool ok = perform("upload " + remotePath);
    std::fclose(in);
    return ok;
}

// Uploads to "<name>.part", checks its size, then moves it onto the final name by one of three
// routes, so where the server allows renames no one sees a half-written file under the final name.
bool FtpClient::PutReplacingSafely(const std::string& localPath, const std::string& remotePath,
                                   bool* uploadedInPlace) {
    if (uploadedInPlace)
        *uploadedInPlace = false;
    completeCopyLeft_.clear();
    if (refusedWhileBusy("upload " + remotePath))
        return false;
    std::error_code ec;
    auto localSize = std::filesystem::file_size(localPath, ec);
    if (ec) {
        lastError_ = "cannot read " + localPath;
        return false;
    }
    // Keeps the reason of a failure while the temporary is removed.
    auto failWithout = [&](const std::string& temporary, std::string why) {
        Delete(temporary);
        lastError_ = std::move(why);
        return false;
    };
    std::string partial = remotePath + ".part";
    // lastError_ is copied into the argument before Delete can overwrite it.
    if (!Put(localPath, partial))
        return failWithout(partial, lastError_);
    auto remoteSize = Size(partial);
    // A size the server cannot give counts as incomplete too.
    if (!remoteSize || *remoteSize != localSize)
        return failWithout(partial,
                           "upload " + remotePath + ": incomplete transfer" +
                               (lastError_.empty() ? std::string() : " (" + lastError_ + ")"));
    if (Rename(partial, remotePath))
        return true;
    // A server that will not rename onto an existing name: the old copy steps aside first and
    // is only deleted once the new one has its name.
    std::string aside = remotePath + ".old";
    // Second route: the old file moves to ".old", the new one into place, then the old is deleted;
    // if the second rename fails the old name is restored.
    if (Rename(remotePath, aside)) {
        if (Rename(partial, remotePath)) {
            Delete(aside);
            return true;
        }
        Rename(aside, remotePath);
    }
    // An account that may not rename at all: the complete copy is sent again under the final
    // name, a few times when the connection drops. The temporary stays until that worked, so
    // a good copy is on the server throughout.
    std::string why = lastError_;
    std::string failure;
    // Third route: up to kInPlaceAttempts full uploads straight to the final name, each checked by
    // size.
    for (int attempt = 0; attempt < kInPlaceAttempts; ++attempt) {
        if (Put(localPath, remotePath)) {
            auto finalSize = Size(remotePath);
            if (finalSize && *finalSize == localSize) {
                Delete(partial);
                if (uploadedInPlace)
                    *uploadedInPlace = true;
                return true;
            }
            failure = "incomplete transfer";
        } else {
            failure = lastError_;
        }
    }
    // What the final name holds now is a cut copy (or the old one): whoever looks there must
    // know where the complete one is.
    completeCopyLeft_ = partial;
    lastError_ = "upload " + remotePath + " (the server refused to rename: " + why +
                 "): " + failure + " after " + std::to_string(kInPlaceAttempts) +
                 " attempts; the complete copy stays as " + partial;
    return false;
}

namespace {

// The download's file and what it may take.
struct Download {
    FILE* out = nullptr;
    uint64_t written = 0;
    std::optional<uint64_t> limit;
    bool exceeded = false;
};

// Refuses any chunk that would pass the limit, e.g. limit 100, 90 written, 20 more: 110 > 100, so
// exceeded is set and 0 returned; the file keeps 90 bytes.
size_t writeLimited(char* data, size_t size, size_t count, void* target) {
    auto* d = static_cast<Download*>(target);
    const size_t n = size * count;
    if (d->limit && d->written + n > *d->limit) {
        // Returning less than given ends the transfer.
        d->exceeded = true;
        return 0;
    }
    d->written += n;
    // A short fwrite also returns less than n, which curl treats as a write error.
    return std::fwrite(data, 1, n, d->out);
}

} // namespace

// E.g. an announced 1000 bytes with maxBytes 500 fails before any file is opened; with no
// announced size only the write limit guards it.
bool FtpClient::Get(const std::string& remotePath, const std::string& localPath,
                    std::optional<uint64_t> maxBytes) {
    sizeExceeded_ = false;
    if (refusedWhileBusy("download " + remotePath))
        return false;
    // The size the server reports beforehand; a server that knows none is trusted with
    // its own transfer result.
    std::optional<uint64_t> expected = Size(remotePath);
    if (expected && maxBytes && *expected > *maxBytes) {
        sizeExceeded_ = true;
        lastError_ = "download " + remotePath + ": the server announces " +
                     std::to_string(*expected) + " bytes, more than the " +
                     std::to_string(*maxBytes) + " expected";
        return false;
    }
    std::string partial = localPath + ".part";
    Download download;
    download.limit = maxBytes;
    download.out = std::fopen(partial.c_str(), "wb");
    if (!download.out) {
        lastError_ = "cannot write " + partial;
        return false;
    }
    FILE* out = download.out;
    prepare(remotePath);
    curl_easy_setopt(h_->easy, CURLOPT_WRITEFUNCTION, writeLimited);
    curl_easy_setopt(h_->easy, CURLOPT_WRITEDATA, &download);
    bool ok = perform("download " + remotePath);
    // ok comes last so the file is flushed and synced even after a failed transfer; a failed sync
    // fails the download.
    ok = std::fflush(out) == 0 && fsync(fileno(out)) == 0 && ok;
    std::fclose(out);
    if (download.exceeded) {
        sizeExceeded_ = true;
        lastError_ = "download " + remotePath + ": the transfer brought more than the " +
                     std::to_string(*maxBytes) + " bytes expected and was cut";
        ok = false;
    }
    if (ok && expected) {
        std::error_code ec;
        auto got = std::filesystem::file_size(partial, ec);
        // Reported as 0 when the size cannot be read.
        if (ec || got != *expected) {
            lastError_ = "download " + remotePath + ": incomplete transfer (" +
                         std::to_string(ec ? 0 : got) + " of " + std::to_string(*expected) +
                         " bytes)";
            ok = false;
        }
    }
    // Only a complete download takes the final name.
    if (ok && std::rename(partial.c_str(), localPath.c_str()) != 0) {
        lastError_ = "cannot write " + localPath;
        ok = false;
    }
    // Any failure removes the partial file; localPath itself is not touched then.
    if (!ok)
        std::remove(partial.c_str());
    return ok;
}

// Runs raw commands after login with no body; each is checked for line breaks first, since each
// one is sent as its own line.
bool FtpClient::commands(const std::vector<std::string>& cmds, const std::string& what) {
    if (refusedWhileBusy(what))
        return false;
    for (const auto& c : cmds)
        if (!safeName(c)) {
            lastError_ = what + ": invalid name";
            return false;
        }
    prepare("");
    for (const auto& c : cmds)
        h_->quote = curl_slist_append(h_->quote, c.c_str());
    curl_easy_setopt(h_->easy, CURLOPT_QUOTE, h_->quote);
    curl_easy_setopt(h_->easy, CURLOPT_NOBODY, 1L);
    return perform(what);
}

std::vector<std::string> FtpClient::renameCommands(const std::string& from,
                                                   const std::string& to) const {
    if (sftp())
        return {"rename " + sftpArgument(resolve(from)) + " " + sftpArgument(resolve(to))};
    // FTP names go as given and the server takes them from the login folder, since the handle
    // never changes folder; SFTP names are resolved and quoted.
    return {"RNFR " + from, "RNTO " + to};
}

bool FtpClient::Rename(const std::string& from, const std::string& to) {
    return commands(renameCommands(from, to), "rename " + from);
}

bool FtpClient::Delete(const std::string& remotePath) {
    if (sftp())
        return commands({"rm " + sftpArgument(resolve(remotePath))}, "delete " + remotePath);
    return commands({"DELE " + remotePath}, "delete " + remotePath);
}

// Fetched without a body; curl's content length is -1 when the server gave none, which becomes
// nullopt.
std::optional<uint64_t> FtpClient::Size(const std::string& remotePath) {
    if (refusedWhileBusy("size " + remotePath) || !safeName(remotePath))
        return std::nullopt;
    prepare(remotePath);
    curl_easy_setopt(h_->easy, CURLOPT_NOBODY, 1L);
    if (!perform("size " + remotePath))
        return std::nullopt;
    curl_off_t length = -1;
    curl_easy_getinfo(h_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0)
        return std::nullopt;
    return static_cast<uint64_t>(length);
}

std::optional<std::vector<FtpListEntry>> FtpClient::List(const std::string& folder,
                                                         const std::string& mask) {
    if (refusedWhileBusy("list " + folder) || !safeName(folder))
        return std::nullopt;
    std::string text;
    std::string path = folder.empty() ? resolve("") : resolve(folder);
    // A trailing "/" makes curl list the folder instead of fetching a file.
    prepare(path.empty() || path.back() == '/' ? path : path + "/");
    curl_easy_setopt(h_->easy, CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(h_->easy, CURLOPT_WRITEDATA, &text);
    if (!perform("list " + folder))
        return std::nullopt;
    std::vector<FtpListEntry> entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // FTP listings end their lines in CRLF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The mask is applied here: servers differ in whether LIST takes one.
        if (auto e = parseFtpListLine(line);
            e && (mask.empty() || fnmatch(mask.c_str(), e->name.c_str(), FNM_CASEFOLD) == 0))
            entries.push_back(*e);
    }
    return entries;
}

// Parses one line of a Unix-style or DOS-style listing; other forms, empty names and the "." and
// ".." entries give nullopt.
std::optional<FtpListEntry> parseFtpListLine(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    if (words.empty())
        return std::nullopt;
    FtpListEntry e;
    e.line = line;
    // The name is everything after the n-th field, spaces included.
    auto nameAfterFields = [&](size_t fields) {
        size_t pos = 0;
        for (size_t i = 0; i < fields; ++i) {
            pos = line.find_first_not_of(" \t", pos);
            pos = line.find_first_of(" \t", pos);
        }
        pos = line.find_first_not_of(" \t", pos);
        return pos == std::string::npos ? std::string() : line.substr(pos);
    };
    char kind = words[0][0];
    // Unix form, e.g. "-rw-r--r-- 1 u g 1234 Jan 1 10:00 a.txt": ten-character mode, size in the
    // fifth word, name after eight fields.
    if (words.size() >= 9 && std::string("-dl").find(kind) != std::string::npos &&
        words[0].size() == 10) {
        e.isFolder = kind == 'd';
        e.size = std::strtoull(words[4].c_str(), nullptr, 10);
        e.name = nameAfterFields(8);
        // A link shows "name -> target"; only the name is kept.
        if (kind == 'l') {
            auto arrow = e.name.find(" -> ");
            if (arrow != std::string::npos)
                e.name = e.name.substr(0, arrow);
        }
    } else if (words.size() >= 4 && words[0].size() >= 8 && std::isdigit(words[0][0]) &&
               words[0][2] == '-') {
        // DOS style: 12-15-26  10:00PM  <DIR>  name  /  12-15-26  10:00PM  1234  name
        e.isFolder = words[2] == "<DIR>";
        // Folders carry <DIR> in place of a size, so only files read one there.
        if (!e.isFolder)
            e.size = std::strtoull(words[2].c_str(), nullptr, 10);
        e.name = nameAfterFields(3);
    } else {
        return std::nullopt;
    }
    if (e.name.empty() || e.name == "." || e.name == "..")
        return std::nullopt;
    return e;
}

} // namespace velk
