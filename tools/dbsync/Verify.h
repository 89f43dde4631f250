#pragma once

#include <string>

// dbsync verify: the restore test of one backup (a .gbk, or a ZIP archive holding one), as the
// backup runs make it; the result on standard output. Exit status 0 when it passed, else 1.
int verifyBackupCommand(const std::string& backup, const std::string& liveDatabase,
                        const std::string& user, const std::string& password);
