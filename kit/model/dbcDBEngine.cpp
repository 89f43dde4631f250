/*
 * Gives the base connection its default behaviour. Each Do… step calls its event only when one is
 * set. CreateDatabase reports that the engine cannot create databases and returns false.
 * ErrorMessage sends text to OnErrorMessage or, without a handler, to the kit's error display.
 */
#include "dbcDBEngine.h"

namespace velk::kit {

TDBCCustomConnection::TDBCCustomConnection() = default;
TDBCCustomConnection::~TDBCCustomConnection() = default;

void TDBCCustomConnection::DoBeforeConnect() {
    if (OnBeforeConnect)
        OnBeforeConnect(this);
}

void TDBCCustomConnection::DoBeforeDisconnect() {
    if (OnBeforeDisconnect)
        OnBeforeDisconnect(this);
}

void TDBCCustomConnection::DoAfterConnect() {
    if (OnAfterConnect)
        OnAfterConnect(this);
}

void TDBCCustomConnection::DoAfterDisconnect() {
    if (OnAfterDisconnect)
        OnAfterDisconnect(this);
}

bool TDBCCustomConnection::CreateDatabase() {
    ErrorMessage(std::string("CREATE DATABASE not implemented (") + ClassName() + ").");
    return false;
}

void TDBCCustomConnection::ErrorMessage(const std::string& text) {
    if (OnErrorMessage)
        OnErrorMessage(this, text);
    else
        ShowKitError(text);
}

} // namespace velk::kit
