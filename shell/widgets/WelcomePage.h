#pragma once

#include <QWidget>

namespace velk {

// The first page: what the assistant is for, the folder that holds the program's files, the
// terms notice and the maker's rights line.
class WelcomePage : public QWidget {
    Q_OBJECT
public:
    static const char* const kText;
    static const char* const kTermsNotice;
    static const char* const kRightsLine;

    explicit WelcomePage(const QString& baseFolder = QString(), QWidget* parent = nullptr);
};

} // namespace velk
