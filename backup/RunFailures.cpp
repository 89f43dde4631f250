/*
 * Turns a run's failures into one verdict and its reasons: heaviest picks the failure that names
 * the run, while firebirdReason and zipReason pair a plain sentence with the raw error text as a
 * Reason. Both reason builders try plainOfSystemWords first, so operating-system wording found in
 * the text wins. Only when that yields nothing do they fall back to the Firebird gds code or to
 * fixed English fragments matched in lowercase text.
 */
#include "RunFailures.h"

#include <algorithm>
#include <cctype>
#include <ibase.h>

namespace velk {

namespace {

// The status vector's lines joined into one, as a line of the log holds them.
std::string oneLine(const std::string& text) {
    // Each run of line breaks becomes one "; ", and breaks before any text or at the end are
    // dropped: "a\r\nb\n" gives "a; b".
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            gap = !out.empty();
            continue;
        }
        if (gap) {
            out += "; ";
            gap = false;
        }
        out += c;
    }
    return out;
}

} // namespace

// The strict > keeps the first of equal weights, and an empty list gives nullptr. The pointer
// points into list, so a later add may invalidate it.
const RunFailure* RunFailures::heaviest() const {
    const RunFailure* found = nullptr;
    for (const RunFailure& f : list)
        if (!found || f.weight > found->weight)
            found = &f;
    return found;
}

Reason firebirdReason(const fbsvc::ServiceError& error) {
    const std::string technical = oneLine(error.message);
    // Lowercased once so that every text match below ignores case.
    const std::string l = lowerAscii(technical);
    // A full disk and refused access are named by the system's words inside Firebird's
    // I/O messages, whatever their first code.
    if (l.find("free disk space exhausted") != std::string::npos)
        return {"няма място на диска", technical};
    // System words count here only for an I/O error, by code or by text; otherwise the gds code
    // decides below.
    if (std::string plain = plainOfSystemWords(technical);
        !plain.empty() &&
        (error.gdsCode == isc_io_error || l.find("i/o error") != std::string::npos))
        return {plain, technical};
    std::string plain;
    switch (error.gdsCode) {
    case isc_bad_db_format:
        plain = "файлът не е валидна база данни на Firebird";
        break;
    case isc_db_corrupt:
    case isc_bug_check:
        plain = "базата данни е повредена";
        break;
    case isc_wrong_ods:
        plain = "базата данни е от друга версия на Firebird";
        break;
    case isc_login:
        plain = "Firebird отказа потребителя или паролата (DBA в Options.txt)";
        break;
    case isc_no_priv:
        plain = "потребителят няма права за архивиране на базата данни";
        break;
    case isc_shutdown:
        plain = "базата данни е спряна (shutdown)";
        break;
    case isc_lock_conflict:
        plain = "базата данни е заета от друг процес";
        break;
    case isc_network_error:
        plain = "сървърът на Firebird не отговаря";
        break;
    case isc_unavailable:
        plain = "Firebird не е достъпен на този компютър";
        break;
    case isc_gbak_open_bkup_error:
        plain = "архивният файл не може да бъде създаден в папката за съхранение";
        break;
    case isc_io_error:
    case isc_io_open_err:
    case isc_io_read_err:
    case isc_io_write_err:
    case isc_io_access_err:
        plain = "грешка при четене или запис на файл";
        break;
    // Unlisted codes still catch a bad database by its text. Code 0 with some text means the
    // service reported no error code.
    default:
        if (l.find("not a valid database") != std::string::npos)
            plain = "файлът не е валидна база данни на Firebird";
        else if (error.gdsCode == 0 && !technical.empty())
            // The backup said nothing wrong, but left no file (or could not write it).
            plain = "архивният файл на базата данни не е създаден";
        else
            plain = "Firebird не направи архив на базата данни";
        break;
    }
    return {plain, technical};
}

// The raw error always stays as the technical part. The fragments are tried in order, and the
// first match gives the plain sentence.
Reason zipReason(const std::string& error) {
    std::string plain = plainOfSystemWords(error);
    if (plain.empty()) {
        const std::string l = lowerAscii(error);
        if (l.find("became shorter") != std::string::npos ||
            l.find("changed while") != std::string::npos)
            plain = "файлът се промени по време на архивирането";
        else if (l.find("would replace its own source") != std::string::npos)
            plain = "архивът би заменил самия файл";
        else if (l.find("no such file") != std::string::npos)
            plain = "файлът за архивиране липсва";
        else
            plain = "ZIP архивът не може да бъде записан";
    }
    return {plain, error};
}

} // namespace velk
