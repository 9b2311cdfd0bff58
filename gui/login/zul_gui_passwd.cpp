// zul_gui_passwd USER: gives an advanced user of the touch interface ("admin" or
// "debug") a new password. The password is read from the terminal without echo
// (twice), or once from standard input when that is not a terminal; only its salted
// hash is stored, in the interface's password file under ZUL_ROOT.
#include <QCoreApplication>
#include <QString>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "password_store.h"
#include "zul_paths.h"
#include "zul_secret.h"

namespace {

void usage(FILE *to)
{
    std::fprintf(to,
                 "usage: zul_gui_passwd USER\n"
                 "  Sets the touch interface's password of USER (admin or debug).\n"
                 "  The password is asked twice on a terminal (not shown), or read as one line\n"
                 "  from standard input. It may hold what the on-screen keyboard types:\n"
                 "  letters, digits, space and , . ? -\n"
                 "  File: %s (under ZUL_ROOT), mode 0600, salted PBKDF2 hashes only.\n"
                 "  --help  this text\n",
                 gui_login::PASSWORDS_FILE);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        usage(stdout);
        return 0;
    }
    if (argc != 2) {
        usage(stderr);
        return 2;
    }
    const QString user = QString::fromLocal8Bit(argv[1]);
    if (gui_login::PasswordStore::level_of(user) == gui_login::LEVEL_DEFAULT) {
        std::fprintf(stderr, "zul_gui_passwd: no such user (admin or debug)\n");
        return 2;
    }
    std::string first, second;
    if (!zul::read_secret_line("New password: ", &first)) {
        std::fprintf(stderr, "zul_gui_passwd: no password given\n");
        return 1;
    }
    if (::isatty(STDIN_FILENO) == 1 && (!zul::read_secret_line("Again: ", &second) || second != first)) {
        std::fprintf(stderr, "zul_gui_passwd: the two entries differ; nothing changed\n");
        return 1;
    }
    const QString password = QString::fromStdString(first);
    if (password.isEmpty() || password.size() > 200 || !gui_login::typeable(password)) {
        std::fprintf(stderr,
                     "zul_gui_passwd: a password is 1 to 200 of: letters, digits, space and , . ? - "
                     "(what the on-screen keyboard types); nothing changed\n");
        return 1;
    }
    const QString path = QString::fromStdString(zul::root_path(gui_login::PASSWORDS_FILE));
    gui_login::PasswordStore store(path);
    store.load();
    if (!store.set_password(user, password)) {
        std::fprintf(stderr, "zul_gui_passwd: %s cannot be written; nothing changed\n", qPrintable(path));
        return 1;
    }
    std::printf("Password of %s changed in %s\n", qPrintable(user), qPrintable(path));
    return 0;
}
