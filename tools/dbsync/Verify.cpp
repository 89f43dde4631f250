/*
 * Runs the restore test of one backup through velk::BackupVerifier and turns its report into lines
 * on standard output and an exit status. It fills a VerifyRequest with the backup and the folder
 * beside it. When a live database is named, the request also gets that database's path and size,
 * and any server host is split off for the verifier. Leftover scratch folders are removed before
 * verify runs. A Verified report returns 0; Skipped and Failed both return 1.
 */
#include "Verify.h"

#include "BackupVerify.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

int verifyBackupCommand(const std::string& backup, const std::string& liveDatabase,
                        const std::string& user, const std::string& password) {
    namespace fs = std::filesystem;
    velk::BackupVerifier verifier;
    verifier.user = user;
    verifier.password = password;
    // A live database on a server is named host:path; a plain path is read here.
    velk::VerifyRequest request;
    request.backup = backup;
    std::error_code ec;
    // When absolute() fails it yields an empty path, so the folder falls back to "." in the next
    // line.
    std::string folder = fs::absolute(backup, ec).parent_path().string();
    request.folder = folder.empty() ? std::string(".") : folder;
    if (!liveDatabase.empty()) {
        const auto colon = liveDatabase.find(':');
        // colon > 1 keeps a one-letter prefix such as C:/data.fdb (colon at index 1) as a plain
        // path rather than a host.
        if (colon != std::string::npos && colon > 1) {
            verifier.serverHost = liveDatabase.substr(0, colon);
            request.liveDatabase = liveDatabase.substr(colon + 1);
        } else {
            request.liveDatabase = liveDatabase;
        }
        // A size that cannot be read sets the error code and is passed on as -1.
        auto size = fs::file_size(request.liveDatabase, ec);
        request.databaseSize = ec ? -1 : static_cast<long long>(size);
    }
    // Scratch folders of earlier tests here that were killed go first.
    velk::BackupVerifier::removeLeftovers(request.folder);
    const velk::VerifyReport report = verifier.verify(request);
    switch (report.result) {
    case velk::VerifyReport::Result::Verified:
        std::cout << "Архивът " << backup << " е проверен: възстановява се за "
                  << static_cast<long long>(report.restoreSeconds + 0.5) << " s, "
                  << report.counts.size() << " таблици, " << report.validationErrors << " грешки\n";
        // The structure note is shown only when a live database was asked for but its structure
        // was not compared.
        if (!report.structureCompared && !liveDatabase.empty())
            std::cout << "Структурата не е сравнена: " << report.structureNote.text() << "\n";
        for (const auto& [table, rows] : report.counts)
            std::cout << "  " << table << ": " << rows << "\n";
        std::cout << "Време на проверката: " << report.seconds << " s\n";
        return 0;
    case velk::VerifyReport::Result::Skipped:
        std::cout << "Проверката на архива " << backup << " е пропусната: " << report.reason.text()
                  << "\n";
        return 1;
    // Failed leaves the switch for the message below, which any result value not listed here also
    // reaches.
    case velk::VerifyReport::Result::Failed:
        break;
    }
    std::cout << "Архивът " << backup << " не премина проверката за възстановяване – "
              << report.reason.text() << "\n";
    return 1;
}
