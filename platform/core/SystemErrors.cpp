/*
 * Maps errno values to short Bulgarian phrases for messages a person reads, and builds the "cannot
 * be written" and "cannot be read" sentences that put the file's path before that phrase.
 */
#include "SystemErrors.h"

#include <cerrno>
#include <cstring>

namespace velk {

std::string systemErrorText(int err) {
    // Codes that mean the same thing to a reader share one phrase, for example EACCES and EPERM,
    // or EMFILE and ENFILE.
    switch (err) {
    case EACCES:
    case EPERM:
        return "отказан достъп";
    case ENOENT:
        return "няма такъв файл или папка";
    case ENOSPC:
        return "няма място на диска";
    case EDQUOT:
        return "квотата на диска е изчерпана";
    case EROFS:
        return "файловата система е само за четене";
    case EISDIR:
        return "на мястото на файла има папка";
    case ENOTDIR:
        return "част от пътя не е папка";
    case EIO:
        return "грешка на диска при четене или запис";
    case EMFILE:
    case ENFILE:
        return "отворени са твърде много файлове";
    case ENAMETOOLONG:
        return "името е твърде дълго";
    case EBUSY:
    case ETXTBSY:
        return "файлът се използва";
    case EEXIST:
        return "файлът вече съществува";
    case ENOTEMPTY:
        return "папката не е празна";
    case EXDEV:
        return "файлът е на друг диск";
    case ENOMEM:
        return "няма достатъчно памет";
    default:
        // The system's own words, with the number, are better than nothing.
        return "системна грешка " + std::to_string(err) + " (" + std::strerror(err) + ")";
    }
}

// Callers pass the errno they saved at the failing call, since other calls made after it can
// change errno.
std::string cannotWriteText(const std::string& path, int err) {
    return "Файлът " + path + " не може да бъде записан: " + systemErrorText(err);
}

std::string cannotReadText(const std::string& path, int err) {
    return "Файлът " + path + " не може да бъде прочетен: " + systemErrorText(err);
}

} // namespace velk
